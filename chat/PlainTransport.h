// Plain messages, as they are on the wire: a TCP stream decoded into lines,
// or one message a datagram; a UDP host answers whoever sent last.
#pragma once

#include <string>
#include <vector>

#include "LineEnd.h"
#include "Message.h"
#include "NoticeFlood.h"
#include "Transport.h"

class PlainTransport final : public Transport {
public:
    PlainTransport(LoopEndpoint& endpoint, Protocol protocol);

    void Begin(LazyNow& now, News& news) override;
    std::int32_t ReceiveMax() const override { return MESSAGE_BUFFER_SIZE; }
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    bool Lost(LazyNow& now, News& news) override;
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override;

    bool Ready() const override;
    bool HasPeer() const override { return !(peer == sock::Address{}); }
    NetStatus Send(const char* data, std::int32_t& count) override;
    std::optional<NetStatus> Flush() override { return std::nullopt; }

private:
    // The notices held over a flood of senders, once their second is over.
    void SumUpSenders(LazyNow& now, News& news);
    void ShowDecoded(News& news);
    // A TCP client's first bytes, while they may be a secure host's
    // refusal: false while they are held.
    bool TakeFirst(const char* data, std::int32_t count, LazyNow& now, News& news);

    LoopEndpoint& endpoint;
    Protocol protocol;
    // Over UDP a host answers whoever sent last.
    const bool answersSenders;
    MessageDecoder decoder;
    LineEnd lineEnd;
    std::vector<std::string> decoded;
    // Nobody has sent yet, and a datagram to the wildcard address fails
    // cleanly until somebody does.
    sock::Address peer;
    // What a UDP host's senders bring about, coalesced by kind: a new
    // sender takes the chat over; a secure client can only be pointed to
    // --secure.
    enum class Sender { New, Secure };
    NoticeFlood<Sender> senders;
    // A TCP client holds back the stream's first bytes while they may be a
    // secure host's refusal, which the end of the stream would confirm.
    bool refusalPossible = false;
    std::string first;
};
