#include "SecureTcpHost.h"

#include <ctime>

#include "SecureTexts.h"

namespace {
secure::Now At(LazyNow& now)
{
    return secure::Now{now.Get(), static_cast<std::int64_t>(std::time(nullptr))};
}
}  // namespace

SecureTcpHost::SecureTcpHost(LoopEndpoint& endpoint, secure::Bytes prs)
    : endpoint(endpoint), host(prs)
{
}

std::int32_t SecureTcpHost::ReceiveMax() const
{
    return static_cast<std::int32_t>(secure::FRAME_MAX);
}

void SecureTcpHost::Begin(LazyNow& now, News& news)
{
    frames.Reset();
    stream.Reset();
    open = true;
    framed = false;
    accepted = now.Get();
    secure::TcpHost::Output out;
    host.Accepted(++connection, ToEndpoint(endpoint.Remote()), At(now), out);
    Apply(out, news);
}

void SecureTcpHost::Apply(secure::TcpHost::Output& out, News& news)
{
    // The loop says itself that a client connected.
    for (const secure::HostNotice& notice : out.notices)
        if (notice.kind != secure::HostNotice::Kind::Connected)
            news.Notice(HostNoticeText(notice));
    bool ends = false;
    std::vector<std::uint8_t> frames;
    for (secure::TcpHost::Action& action : out.actions) {
        if (action.id != connection)
            continue;
        frames.insert(frames.end(), action.bytes.begin(), action.bytes.end());
        using Kind = secure::TcpHost::Action::Kind;
        ends = ends || action.kind == Kind::Refuse || action.kind == Kind::Close;
        if (action.kind == Kind::Chat && out.chat)
            stream.Start(std::move(*out.chat), 1, 0);  // the confirmation is 0
    }
    stream.Queue(frames);
    if (ends) {
        // The refusal goes before the close; the endpoint has no half-close
        // to wait behind, so the connection ends here.
        open = false;
        news.verdict = Verdict::DropClient;
        secure::TcpHost::Output closed;
        host.Closed(connection, closed);  // its place, held while refusing, is free
    }
}

void SecureTcpHost::Received(char* data, std::int32_t count, const sock::Address&, LazyNow&,
                             News& news)
{
    frames.Feed(secure::Bytes(reinterpret_cast<const std::uint8_t*>(data),
                              static_cast<std::size_t>(count)));
    std::vector<std::uint8_t> body;
    for (std::int32_t i = 0; i <= count && news.verdict == Verdict::GoOn; ++i) {
        secure::FrameResult result = frames.Next(body);
        if (result == secure::FrameResult::NeedMore)
            return;
        if (result == secure::FrameResult::TooLong) {
            if (stream.Open()) {
                news.Notice(DroppedText(1));
                return EndConnection(news);
            }
            secure::TcpHost::Output out;
            host.Overlong(connection, out);
            return Apply(out, news);
        }
        Frame(body, news);
    }
}

void SecureTcpHost::Frame(secure::Bytes body, News& news)
{
    framed = true;
    if (!stream.Open()) {
        secure::TcpHost::Output out;
        host.Frame(connection, body, out);
        return Apply(out, news);
    }
    if (!stream.Take(body, news)) {
        news.Notice(DroppedText(1));
        EndConnection(news);
    }
}

void SecureTcpHost::EndConnection(News& news)
{
    stream.Stop();
    host.ChatEnded();
    open = false;
    news.verdict = Verdict::DropClient;
}

bool SecureTcpHost::Lost(LazyNow&, News& news)
{
    if (stream.Open()) {
        stream.Stop();
        host.ChatEnded();
    } else if (open) {
        secure::TcpHost::Output out;
        host.Closed(connection, out);
        for (const secure::HostNotice& notice : out.notices)
            news.Notice(HostNoticeText(notice));
    }
    open = false;
    return false;  // the loop says the client went, as in a plain chat
}

void SecureTcpHost::Expire(LazyNow& now, News& news)
{
    secure::TcpHost::Output out;
    host.Expire(At(now), out);
    Apply(out, news);
}

Transport::Newcomer SecureTcpHost::Waiting(LazyNow& now, News& news)
{
    // During a chat the endpoint refuses the newcomer at once.
    if (!open || stream.Open())
        return {};
    secure::TcpHost::Output out;
    if (host.MakeRoom(At(now), out)) {
        Apply(out, news);  // "too many handshakes at once", and the close
        return {};
    }
    // A connection with its first frame ends within its handshake's time;
    // a silent one gives way once it has been silent for a second.
    Newcomer wait;
    wait.taken = false;
    wait.retry =
        accepted + (framed ? secure::TcpHost::HANDSHAKE_TIME : secure::TcpHost::SILENT_TIME);
    return wait;
}

Deadline SecureTcpHost::Due() const
{
    return host.Deadline();
}

NetStatus SecureTcpHost::Send(const char* data, std::int32_t& count)
{
    return stream.Send(data, count);
}
