// Secure mode's UDP host behind the loop's seam: each datagram goes to the
// host's state machine, and what it hands back goes out through the
// endpoint, shows as notices (what a stranger can cause coalesced by
// kind) or as the peer's messages.
#pragma once

#include "HostNotices.h"
#include "SecureUdp.h"
#include "UdpHost.h"

class SecureUdpHost final : public SecureUdp<secure::UdpHost> {
public:
    // prs: the normalised secret, kept by the caller for the run.
    SecureUdpHost(LoopEndpoint& endpoint, secure::Bytes prs);

    void Begin(LazyNow&, News&) override {}
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override;

    bool Ready() const override { return machine.InChat(); }
    bool HasPeer() const override { return machine.InChat(); }

private:
    bool Seal(secure::Bytes plain, Clock::time_point, secure::UdpHost::Output& out) override
    {
        return machine.Send(plain, out);
    }
    NetStatus Apply(secure::UdpHost::Output& out, Clock::time_point now, News& news) override;
    secure::Now At(Clock::time_point now) const;

    HostNotices notices;
};
