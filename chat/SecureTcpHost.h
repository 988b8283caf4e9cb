// Secure mode's TCP host behind the loop's seam, on the host's state
// machine: every connection waiting is accepted at once, kept aside by the
// endpoint beside the chat, read at once and judged by its frames. Those
// that have sent no whole first frame wait in a bounded pool (SilentPool),
// up to eight whose M1 came are in their handshake. The first whose M3
// authenticates becomes the endpoint's client, and then each chat message
// is a sealed frame. A refusal is sent, sending shut down, and what still
// comes read and dropped for up to a second before the close, so that no
// reset overtakes it; a draining connection holds no place.
#pragma once

#include <array>
#include <vector>

#include "NoticeFlood.h"
#include "SecureStream.h"
#include "SecureTcpHostPool.h"
#include "TcpHost.h"

class SecureTcpHost final : public StreamTransport {
public:
    // prs: the normalised secret, kept by the caller for the run.
    SecureTcpHost(LoopEndpoint& endpoint, secure::Bytes prs);

    void Begin(LazyNow&, News&) override {}
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    bool Lost(LazyNow& now, News& news) override;
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override;

    bool HasPeer() const override { return stream.Open(); }
    // Every newcomer is taken aside, as many a pass as wait; after an
    // accept that failed for want of descriptors, once a silent connection
    // was dropped for it.
    Newcomer Waiting(LazyNow& now, News& news) override;
    void Arrived(NetStatus status, sock::Handle socket, const sock::Address& peer, LazyNow& now,
                 News& news) override;
    void AddSockets(platform::SocketEvents& sockets) const override;
    void Woken(const platform::SocketEvents& found, LazyNow& now, News& news) override;
    // Each connection went with the endpoint's sockets: as if each had
    // closed, so an attempt with its M2 out stays counted.
    void Reopened(LazyNow& now, News& news) override;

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

    void Apply(secure::TcpHost::Output& out, LazyNow& now, News& news);
    // Refusals that count nothing, and connections taken in, coalesced by
    // kind: a stranger who keeps connecting shows a few lines a second.
    void Notice(const secure::HostNotice& notice, LazyNow& now, News& news);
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

    // The kind after the refusals'.
    static constexpr std::size_t CONNECTED =
        static_cast<std::size_t>(secure::RefusedBecause::LeftDuringHandshake) + 1;

    secure::TcpHost host;
    SilentPool silent;
    // An accept failed for want of descriptors and nothing could be
    // dropped: the next is tried then.
    Deadline retry;
    Deadline sweepAt;
    secure::TcpHost::Id last = 0;
    std::vector<Connection> connections;
    std::array<NoticeFlood, CONNECTED + 1> floods;
};
