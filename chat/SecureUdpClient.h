// Secure mode's UDP client behind the loop's seam: datagrams from the
// host's address and port go to the client's state machine, and what it
// hands back goes out to the host or shows; a failed handshake ends the
// client with its reason.
#pragma once

#include <string>
#include <vector>

#include "KindFlood.h"
#include "PlaintextLines.h"
#include "Transport.h"
#include "UdpClient.h"

class SecureUdpClient final : public Transport {
public:
    // prs: the normalised secret, kept by the caller for the run.
    SecureUdpClient(LoopEndpoint& endpoint, secure::Bytes prs);

    void Begin(LazyNow& now, News& news) override;
    std::int32_t ReceiveMax() const override;
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    bool Lost(LazyNow&, News&) override { return false; }
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override;

    bool Ready() const override { return client.Ready(); }
    bool HasPeer() const override { return true; }
    NetStatus Send(const char* data, std::int32_t& count) override;
    std::optional<NetStatus> Flush() override { return std::nullopt; }

private:
    using Clock = secure::Clock;

    NetStatus Apply(secure::UdpClient::Output& out, Clock::time_point now, News& news);
    void SumUp(Clock::time_point now, News& news);

    LoopEndpoint& endpoint;
    secure::UdpClient client;
    KindFlood<1> dropped;
    PlaintextLines lines;
};
