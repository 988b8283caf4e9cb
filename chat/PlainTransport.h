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
    // The notice held over a flood of senders, once its second is over.
    void SumUpSenders(LazyNow& now, News& news);
    void ShowDecoded(News& news);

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
    NoticeFlood senders;
};
