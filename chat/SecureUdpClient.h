// Secure mode's UDP client behind the loop's seam: datagrams from the
// host's address and port go to the client's state machine, and what it
// hands back goes out to the host or shows; a failed first handshake ends
// the client with its reason, and nothing else does.
#pragma once

#include "Keepalive.h"
#include "NoticeFlood.h"
#include "SecureUdp.h"
#include "UdpClient.h"

class SecureUdpClient final : public SecureUdp<secure::UdpClient> {
public:
    // prs: the normalised secret, kept by the caller for the run.
    SecureUdpClient(LoopEndpoint& endpoint, secure::Bytes prs);

    void Begin(LazyNow& now, News& news) override;
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override;
    bool Delivered() const override { return machine.Delivered(); }
    void Ending(News& news) override;

    bool Ready() const override { return machine.Ready(); }
    bool HasPeer() const override { return true; }

private:
    bool Seal(secure::Bytes plain, Clock::time_point now, secure::UdpClient::Output& out) override
    {
        return machine.Send(plain, now, out);
    }
    NetStatus Apply(secure::UdpClient::Output& out, Clock::time_point now, News& news) override;
    void SumUp(Clock::time_point now, News& news);

    NoticeFlood<secure::ClientNotice> notices;
    // An empty message, sealed like any other, on an idle session: both
    // ends drop an empty plaintext unseen.
    Keepalive keepalive;
};
