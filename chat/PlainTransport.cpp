#include "PlainTransport.h"

#include <cstring>

#include "ModeMismatch.h"

static_assert(MESSAGE_BUFFER_SIZE <= RECEIVE_BUFFER_SIZE);

PlainTransport::PlainTransport(LoopEndpoint& endpoint, Protocol protocol)
    : endpoint(endpoint),
      protocol(protocol),
      answersSenders(protocol == Protocol::Udp && endpoint.Role() == NetRole::Host),
      decoder(protocol == Protocol::Tcp),
      lineEnd(protocol == Protocol::Tcp)
{
}

void PlainTransport::Begin(LazyNow&, News& news)
{
    if (endpoint.Role() == NetRole::Host) {
        // Each client's stream is framed from its own first byte: a
        // message the last client sent only part of is no part of this
        // one's.
        decoder = MessageDecoder(protocol == Protocol::Tcp);
        lineEnd.Reset();
    } else if (protocol == Protocol::Tcp) {
        refusalPossible = true;
    } else {
        news.Notice("Sending to " + sock::FormatEndpoint(endpoint.Remote()) +
                    "; the host can answer once you have sent a line");
    }
}

void PlainTransport::SumUpSenders(LazyNow& now, News& news)
{
    // Only a flood that holds notices has a deadline, and needs the time.
    if (!senders.Deadline())
        return;
    for (const NoticeFlood<Sender>::Held& held : senders.Expire(now.Get())) {
        if (held.kind == Sender::Secure)
            news.Notice(Counted(held.count, "more sender") +
                        " wanted a secure chat in the last second");
        else
            news.Notice("Replies now go to " + sock::FormatEndpoint(peer) + ", after " +
                        Counted(held.count, "other sender") + " in the last second");
    }
}

bool PlainTransport::TakeFirst(const char* data, std::int32_t count, LazyNow& now, News& news)
{
    first.append(data, static_cast<std::size_t>(count));
    if (MatchRefusal(first) != RefusalMatch::Not)
        return false;
    refusalPossible = false;
    decoder.Feed(first.data(), static_cast<int>(first.size()), decoded);
    first.clear();
    if (decoder.Holding())
        decoder.Arrived(now.Get());
    ShowDecoded(news);
    return true;
}

void PlainTransport::ShowDecoded(News& news)
{
    for (const std::string& line : decoded)
        news.Message(line);
    decoded.clear();
}

void PlainTransport::Received(char* data, std::int32_t count, const sock::Address& from,
                              LazyNow& now, News& news)
{
    if (answersSenders) {
        // A flood's summary goes before the sender that comes after it.
        SumUpSenders(now, news);
        // A secure client gets nothing from a plain host, and does not
        // take the chat over: its operator is pointed to --secure.
        if (LooksLikeSecureHello(std::string_view(data, static_cast<std::size_t>(count)))) {
            if (senders.Admit(Sender::Secure, now.Get()))
                news.Notice(sock::FormatEndpoint(from) +
                            " wants a secure chat: start chat-server with --secure");
            return;
        }
        // Whoever sends takes the chat over: the operator is told who, or
        // under a flood, how many, once its second is over.
        if (!(from == peer) && senders.Admit(Sender::New, now.Get()))
            news.Notice("Replies now go to " + sock::FormatEndpoint(from));
        peer = from;
    }
    lineEnd.Heard(data, count);
    if (refusalPossible) {
        TakeFirst(data, count, now, news);
        return;
    }
    if (std::optional<std::string_view> text = decoder.WholeLine(data, count)) {
        news.whole = text;
        return;
    }
    decoder.Feed(data, count, decoded);
    if (decoder.Holding())
        decoder.Arrived(now.Get());
    ShowDecoded(news);
}

bool PlainTransport::Lost(LazyNow& now, News& news)
{
    SumUpSenders(now, news);
    if (refusalPossible && MatchRefusal(first) == RefusalMatch::Whole) {
        news.Error("The host uses a secret: start chat-client with --secure");
        news.verdict = Verdict::Fail;
        return true;
    }
    refusalPossible = false;
    decoder.Feed(first.data(), static_cast<int>(first.size()), decoded);
    first.clear();
    decoder.Flush(decoded);
    ShowDecoded(news);
    return false;
}

void PlainTransport::Expire(LazyNow& now, News& news)
{
    SumUpSenders(now, news);
    if (decoder.Holding())
        decoder.Expire(now.Get(), decoded);
    ShowDecoded(news);
}

Deadline PlainTransport::Due() const
{
    return Sooner(decoder.Deadline(), senders.Deadline());
}

bool PlainTransport::Ready() const
{
    return endpoint.State() != NetState::TcpConnecting;
}

NetStatus PlainTransport::Send(const char* data, std::int32_t& count)
{
    // Chosen as the message goes, not as it was queued: the peer it goes
    // to is the one that spoke last.
    if (lineEnd.End() == '\0' || count <= 0 || count > MESSAGE_BUFFER_SIZE ||
        data[count - 1] != '\0')
        return endpoint.Send(data, count, peer);
    char line[MESSAGE_BUFFER_SIZE];
    std::memcpy(line, data, static_cast<std::size_t>(count));
    line[count - 1] = lineEnd.End();
    return endpoint.Send(line, count, peer);
}
