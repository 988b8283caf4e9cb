// Secure mode behind the loop's seam: the channel seals and opens each
// message, and what it opens shows as any plain message does.
#pragma once

#include <string>
#include <vector>

#include "Message.h"
#include "SecureChannel.h"
#include "Transport.h"

class SecureTransport final : public Transport {
public:
    // psk is copied, and wiped with the transport.
    SecureTransport(LoopEndpoint& endpoint, Protocol protocol, const secure::Key& psk);

    void Begin(LazyNow& now, News& news) override;
    std::int32_t ReceiveMax() const override { return SecureChannel::RECEIVE_MAX; }
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    bool Lost(LazyNow& now, News& news) override;
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override { return channel.Deadline(); }

    bool Ready() const override { return channel.Ready(); }
    // A UDP host's sends wait for the handshake; one that fails waits for
    // the peer's next datagram.
    bool HasPeer() const override { return false; }
    NetStatus Send(const char* data, std::int32_t& count) override
    {
        return channel.Send(data, count);
    }
    std::optional<NetStatus> Flush() override { return channel.Flush(); }

private:
    // The channel's news in the loop's terms.
    void Pass(SecureChannel::News& from, News& news);

    SecureChannel channel;
    // Each authentic plaintext is one whole message.
    MessageDecoder decoder{false};
    std::vector<std::string> decoded;
};
