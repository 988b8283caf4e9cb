// Secure mode's UDP host behind the loop's seam: each datagram goes to the
// host's state machine, and what it hands back goes out through the
// endpoint, shows as notices (refusals coalesced by kind, drops at most
// once a second) or as the peer's messages.
#pragma once

#include <string>
#include <vector>

#include "KindFlood.h"
#include "PlaintextLines.h"
#include "Transport.h"
#include "UdpHost.h"

class SecureUdpHost final : public Transport {
public:
    // prs: the normalised secret, kept by the caller for the run.
    SecureUdpHost(LoopEndpoint& endpoint, secure::Bytes prs);

    void Begin(LazyNow&, News&) override {}
    std::int32_t ReceiveMax() const override;
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    bool Lost(LazyNow&, News&) override { return false; }
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override;

    bool Ready() const override { return host.InChat(); }
    bool HasPeer() const override { return host.InChat(); }
    NetStatus Send(const char* data, std::int32_t& count) override;
    std::optional<NetStatus> Flush() override { return std::nullopt; }

private:
    using Clock = secure::Clock;

    // Everything the state machine handed back, carried out.
    NetStatus Apply(secure::UdpHost::Output& out, Clock::time_point now, News& news);
    void Notice(const secure::HostNotice& notice, Clock::time_point now, News& news);
    void SumUp(Clock::time_point now, News& news);
    secure::Now At(Clock::time_point now) const;

    static constexpr std::size_t DROPPED = 8;  // the kind after the refusals'

    LoopEndpoint& endpoint;
    secure::UdpHost host;
    KindFlood<DROPPED + 1> flood;
    PlaintextLines lines;
};
