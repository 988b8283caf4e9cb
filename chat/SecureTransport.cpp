/*
 * Adapts SecureChannel to the loop's Transport interface. Each entry point gives the channel a
 * fresh SecureChannel::News to fill, then Pass puts it in the loop's terms: plaintexts become
 * messages, other lines show as they are, and the verdict carries over.
 */
#include "SecureTransport.h"

#include <algorithm>

#include "Wire.h"

// The receive buffer must hold the larger of a datagram and a frame; a limit raised past it fails
// to compile.
static_assert(std::max(secure::DATAGRAM_MAX, secure::FRAME_MAX) <= RECEIVE_BUFFER_SIZE);

SecureTransport::SecureTransport(LoopEndpoint& endpoint, Protocol protocol, const secure::Key& psk)
    : channel(endpoint, protocol, psk)
{
}

void SecureTransport::Pass(SecureChannel::News& from, News& news)
{
    // Items go over in the channel's order, so a notice keeps its place among the messages.
    for (const SecureChannel::News::Item& item : from.items) {
        if (item.kind != LineKind::Received) {
            news.Show(item.kind, item.text);
            continue;
        }
        decoder.Feed(item.text.data(), static_cast<int>(item.text.size()), decoded);
        for (const std::string& line : decoded)
            news.Message(line);
        decoded.clear();
    }
    // GoOn writes nothing, so a verdict already in news stands.
    switch (from.verdict) {
        case SecureChannel::Verdict::GoOn: break;
        case SecureChannel::Verdict::DropClient: news.verdict = Verdict::DropClient; break;
        case SecureChannel::Verdict::Fail: news.verdict = Verdict::Fail; break;
    }
}

void SecureTransport::Begin(LazyNow& now, News& news)
{
    SecureChannel::News happened;
    channel.Begin(now.Get(), happened);
    Pass(happened, news);
}

void SecureTransport::Received(char* data, std::int32_t count, const sock::Address& from,
                               LazyNow& now, News& news)
{
    SecureChannel::News happened;
    channel.Received(reinterpret_cast<const std::uint8_t*>(data), count, from, now.Get(), happened);
    Pass(happened, news);
}

bool SecureTransport::Lost(LazyNow&, News& news)
{
    SecureChannel::News happened;
    // On false the channel did not take the loss itself, so nothing is passed on and the caller
    // has to deal with it.
    if (!channel.ConnectionLost(happened))
        return false;
    Pass(happened, news);
    return true;
}

void SecureTransport::Expire(LazyNow& now, News& news)
{
    SecureChannel::News happened;
    channel.Expire(now.Get(), happened);
    Pass(happened, news);
}
