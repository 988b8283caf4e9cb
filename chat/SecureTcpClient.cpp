#include "SecureTcpClient.h"

#include "SecureTexts.h"

SecureTcpClient::SecureTcpClient(LoopEndpoint& endpoint, secure::Bytes prs)
    : endpoint(endpoint), client(prs)
{
}

std::int32_t SecureTcpClient::ReceiveMax() const
{
    return static_cast<std::int32_t>(secure::FRAME_MAX);
}

void SecureTcpClient::Begin(LazyNow& now, News& news)
{
    secure::TcpClient::Output out;
    client.Begin(now.Get(), out);
    Apply(out, news);
}

void SecureTcpClient::Fail(const std::string& line, News& news)
{
    failed = true;
    session.reset();
    news.Error(line);
    news.verdict = Verdict::Fail;
}

void SecureTcpClient::Apply(secure::TcpClient::Output& out, News& news)
{
    if (out.failed)
        return Fail(ClientFailureText(*out.failed), news);
    outgoing.insert(outgoing.end(), out.send.begin(), out.send.end());
    if (out.secure) {
        session = std::move(client.Chat());
        news.Notice(ClientNoticeText(secure::ClientNotice::SecureChat, endpoint.Remote()));
    }
    // What the stream does not take now, and why, the loop's own flush
    // finds in the same pass.
    if (!out.send.empty())
        Flush();
}

void SecureTcpClient::Received(char* data, std::int32_t count, const sock::Address&, LazyNow&,
                               News& news)
{
    frames.Feed(secure::Bytes(reinterpret_cast<const std::uint8_t*>(data),
                              static_cast<std::size_t>(count)));
    std::vector<std::uint8_t> body;
    // Each pass takes one whole frame out of what was fed; the count bounds
    // the loop by the bytes it could hold.
    for (std::int32_t i = 0; i <= count && !failed; ++i) {
        secure::FrameResult result = frames.Next(body);
        if (result == secure::FrameResult::NeedMore)
            return;
        if (result == secure::FrameResult::TooLong) {
            if (session)
                return Fail(DroppedText(1), news);
            return Fail(ClientFailureText(secure::ClientFailure::NoSecretOrOtherVersion), news);
        }
        Frame(body, news);
    }
}

void SecureTcpClient::Frame(secure::Bytes body, News& news)
{
    if (!session) {
        secure::TcpClient::Output out;
        client.Frame(body, out);
        return Apply(out, news);
    }
    std::vector<std::uint8_t> plain;
    if (!secure::OpenFrame(*session, received++, body, plain)) {
        news.Notice(DroppedText(1));
        failed = true;
        session.reset();
        news.verdict = Verdict::Fail;
        return;
    }
    decoder.Feed(reinterpret_cast<const char*>(plain.data()), static_cast<int>(plain.size()),
                 decoded);
    for (const std::string& line : decoded)
        news.Message(line);
    decoded.clear();
}

bool SecureTcpClient::Lost(LazyNow&, News& news)
{
    if (session || failed)
        return false;
    secure::TcpClient::Output out;
    client.Closed(out);
    Apply(out, news);
    return failed;
}

void SecureTcpClient::Expire(LazyNow& now, News& news)
{
    secure::TcpClient::Output out;
    client.Expire(now.Get(), out);
    Apply(out, news);
}

NetStatus SecureTcpClient::Send(const char* data, std::int32_t& count)
{
    if (NetStatus status = Flush().value_or(0)) {
        count = 0;
        return status;
    }
    if (!outgoing.empty() || !session) {
        count = 0;  // offered again on a later pass
        return 0;
    }
    secure::Bytes plain(reinterpret_cast<const std::uint8_t*>(data),
                        static_cast<std::size_t>(count));
    if (!secure::SealFrame(*session, sent++, plain, outgoing)) {
        count = 0;
        return MakeStatus(WsaError::MessageSize, NetErrorKind::General);
    }
    // The message is the transport's now; what the stream does not take
    // waits here.
    return Flush().value_or(0);
}

std::optional<NetStatus> SecureTcpClient::Flush()
{
    while (!outgoing.empty()) {
        std::int32_t count = static_cast<std::int32_t>(outgoing.size());
        NetStatus status =
            endpoint.Send(reinterpret_cast<const char*>(outgoing.data()), count, sock::Address{});
        outgoing.erase(outgoing.begin(), outgoing.begin() + count);
        if (status != 0 || count == 0)
            return status;
    }
    return 0;
}
