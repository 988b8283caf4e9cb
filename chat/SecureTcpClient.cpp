#include "SecureTcpClient.h"

#include "SecureTexts.h"

SecureTcpClient::SecureTcpClient(LoopEndpoint& endpoint, secure::Bytes prs)
    : StreamTransport(endpoint), client(prs)
{
}

void SecureTcpClient::Begin(LazyNow& now, News& news)
{
    secure::TcpClient::Output out;
    client.Begin(now.Get(), out);
    Apply(out, news);
}

void SecureTcpClient::Fail(const std::string& line, News& news)
{
    // A handshake that failed sends nothing typed before it: how many
    // lines stay unsent comes just before why.
    if (std::size_t unsent = stream.Open() ? 0 : news.Unsent())
        news.Notice(NotSentText(unsent));
    failed = true;
    stream.Stop();
    news.Error(line);
    news.verdict = Verdict::Fail;
}

void SecureTcpClient::Apply(secure::TcpClient::Output& out, News& news)
{
    // Checked first, so a failed step queues nothing and can't open the chat.
    if (out.failed)
        return Fail(ClientFailureText(*out.failed), news);
    stream.Queue(out.send);
    if (out.secure) {
        // The host's 0 was its confirmation, opened already.
        stream.Start(std::move(*client.Chat()), 0, 1);
        news.Notice(ClientNoticeText(secure::ClientNotice::SecureChat, endpoint.Remote()));
    }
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
            if (stream.Open())
                return Fail(DroppedText(1), news);
            // No version of ours sends such a length: a chat message's text
            // reads as one, as a plain host's first line does.
            return Fail(ClientFailureText(secure::ClientFailure::HostNotSecure), news);
        }
        Frame(body, news);
    }
}

void SecureTcpClient::Frame(secure::Bytes body, News& news)
{
    // Asked anew for each frame: one read may hold the handshake's last frame and the first chat
    // frames behind it.
    if (!stream.Open()) {
        secure::TcpClient::Output out;
        client.Frame(body, out);
        return Apply(out, news);
    }
    if (!stream.Take(body, news)) {
        news.Notice(DroppedText(1));
        failed = true;
        stream.Stop();
        news.verdict = Verdict::Fail;
    }
}

bool SecureTcpClient::Lost(LazyNow&, News& news)
{
    // After a failure the news already has its line, so a close that follows adds no second one.
    if (stream.Open() || failed)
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
