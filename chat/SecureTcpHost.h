// Secure mode's TCP host behind the loop's seam, on the host's state
// machine: it waits on the listener itself, accepts every connection
// waiting at once, keeps each beside the chat, reads it at once and judges
// it by its frames. Those
// that have sent no whole first frame wait in a bounded pool (SilentPool),
// up to eight whose M1 came are in their handshake. The first whose M3
// authenticates becomes the endpoint's client, and then each chat message
// is a sealed frame. A refusal is sent, sending shut down, and what still
// comes read and dropped for up to a second before the close, so that no
// reset overtakes it; a draining connection holds no place.
#pragma once

#include <vector>

#include "HostNotices.h"
#include "NewcomerEndpoint.h"
#include "RepeatedError.h"
#include "SecureStream.h"
#include "SecureTcpHostPool.h"
#include "TcpHost.h"

class SecureTcpHost final : public StreamTransport {
public:
    // prs: the normalised secret, kept by the caller for the run.
    SecureTcpHost(LoopEndpoint& endpoint, NewcomerEndpoint& newcomers, secure::Bytes prs);

    void Begin(LazyNow&, News&) override {}
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    bool Lost(LazyNow& now, News& news) override;
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override;

    bool HasPeer() const override { return stream.Open(); }
    // The listener, then the connections in their handshake or draining,
    // then as many silent ones as the wait has room for.
    void AddSockets(platform::SocketEvents& sockets) const override;
    void Woken(const platform::SocketEvents& found, LazyNow& now, News& news) override;

    // How long a refused connection is read from before it is closed.
    static constexpr auto DRAIN_TIME = std::chrono::seconds(1);
    // How often silent connections the wait has no room for are read.
    static constexpr auto SWEEP_TIME = std::chrono::milliseconds(10);

private:
    // A connection in its handshake, or draining after its refusal.
    struct Connection {
        secure::TcpHost::Id id = 0;
        sock::Handle socket = sock::INVALID_HANDLE;
        sock::Address peer;
        secure::FrameDecoder frames;
        std::vector<std::uint8_t> outgoing;
        Deadline drainEnds;  // set once refused
        bool shut = false;   // its sending is shut down
    };

    // Every newcomer waiting, up to a bound a pass.
    void AcceptAll(LazyNow& now, News& news);
    // What an accept took, or its failure that passes (the socket is then
    // INVALID_HANDLE): short of descriptors, a silent connection is
    // dropped for the next newcomer.
    void Take(NetStatus status, sock::Handle socket, const sock::Address& peer, LazyNow& now,
              News& news);
    // The listener failed: the endpoint starts over on its port, and each
    // connection went with its sockets, as if each had closed, so an
    // attempt with its M2 out stays counted.
    void Restart(NetStatus failure, LazyNow& now, News& news);
    void Apply(secure::TcpHost::Output& out, LazyNow& now, News& news);
    void Act(secure::TcpHost::Action& action, secure::TcpHost::Output& out, LazyNow& now);
    // Reads what has come, and judges its whole frames; a connection whose
    // end came with them is only closed.
    void Read(Connection& connection, LazyNow& now, News& news);
    void Judge(secure::TcpHost::Id id, std::int32_t count, LazyNow& now, News& news);
    // What the pool says to drop goes with refusal 3.
    void Drop(std::optional<SilentPool::Id> id, LazyNow& now, News& news);
    // Sends what waits, then shuts a refused one's sending; false when the
    // connection failed.
    bool Push(Connection& connection);
    // Closes a connection, and tells the state machine its place is free.
    void End(secure::TcpHost::Id id, News& news, LazyNow& now);
    void Close(secure::TcpHost::Id id);
    // Whether some silent connections are left out of the wait, and their
    // read when due.
    bool Unwatched() const;
    void Sweep(LazyNow& now, News& news);
    Connection* Find(secure::TcpHost::Id id);
    void EndChat(News& news);

    NewcomerEndpoint& newcomers;
    secure::TcpHost host;
    SilentPool silent;
    RepeatedError acceptError;
    // When accepting goes on without the wait: a pass took its most, or an
    // accept failed for want of descriptors and nothing could be dropped
    // (the listener's readiness waits till then).
    Deadline retry;
    Deadline sweepAt;
    secure::TcpHost::Id last = 0;
    std::vector<Connection> connections;
    // A stranger who keeps connecting shows a few lines a second.
    HostNotices notices;
};
