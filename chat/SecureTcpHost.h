// Secure mode's TCP host behind the loop's seam, on the host's state
// machine: each connection the endpoint takes is judged by its frames,
// and once its M3 authenticates each chat message is a sealed frame. The
// endpoint holds one connection at a time; the state machine would hold
// up to eight.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SecureStream.h"
#include "TcpHost.h"
#include "Transport.h"

class SecureTcpHost final : public Transport {
public:
    // prs: the normalised secret, kept by the caller for the run.
    SecureTcpHost(LoopEndpoint& endpoint, secure::Bytes prs);

    void Begin(LazyNow& now, News& news) override;
    std::int32_t ReceiveMax() const override;
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    bool Lost(LazyNow& now, News& news) override;
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override;

    bool Ready() const override { return stream.Open(); }
    bool HasPeer() const override { return stream.Open(); }
    NetStatus Send(const char* data, std::int32_t& count) override;
    std::optional<NetStatus> Flush() override { return stream.Flush(); }
    // While a handshake is under way a newcomer waits in the backlog,
    // unless the connection in it has been silent for a second.
    Newcomer Waiting(LazyNow& now, News& news) override;

private:
    void Apply(secure::TcpHost::Output& out, News& news);
    void Frame(secure::Bytes body, News& news);
    void EndConnection(News& news);

    LoopEndpoint& endpoint;
    secure::TcpHost host;
    secure::TcpHost::Id connection = 0;
    bool open = false;    // the connection is in the state machine's hands
    bool framed = false;  // its first frame came
    secure::Clock::time_point accepted;
    SecureStream stream{endpoint};
    secure::FrameDecoder frames;
};
