// Secure mode's TCP host behind the loop's seam, on the host's state
// machine: up to eight connections at a time in their handshake, kept
// aside by the endpoint beside the chat and each judged by its frames.
// The first whose M3 authenticates becomes the endpoint's client, and
// then each chat message is a sealed frame. A refusal is sent, sending
// shut down, and what still comes read and dropped for up to a second
// before the close, so that no reset overtakes it; a draining connection
// holds no place.
#pragma once

#include <vector>

#include "HostNotices.h"
#include "SecureStream.h"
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
    // A newcomer is taken aside while a place is free, or once a silent
    // connection gave way for it; otherwise it waits in the backlog.
    Newcomer Waiting(LazyNow& now, News& news) override;
    void Arrived(sock::Handle socket, const sock::Address& peer, LazyNow& now, News& news) override;
    void AddSockets(platform::SocketEvents& sockets) const override;
    void Woken(const platform::SocketEvents& found, LazyNow& now, News& news) override;
    // Each connection went with the endpoint's sockets: as if each had
    // closed, so an attempt with its M2 out stays counted.
    void Reopened(LazyNow& now, News& news) override;

    // How long a refused connection is read from before it is closed.
    static constexpr auto DRAIN_TIME = std::chrono::seconds(1);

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
    void Act(secure::TcpHost::Action& action, secure::TcpHost::Output& out, LazyNow& now);
    void Read(Connection& connection, LazyNow& now, News& news);
    // Sends what waits, then shuts a refused one's sending; false when the
    // connection failed.
    bool Push(Connection& connection);
    // Closes a connection, and tells the state machine its place is free.
    void End(secure::TcpHost::Id id, News& news, LazyNow& now);
    void Close(secure::TcpHost::Id id);
    Connection* Find(secure::TcpHost::Id id);
    void EndChat(News& news);

    secure::TcpHost host;
    secure::TcpHost::Id last = 0;
    std::vector<Connection> connections;
    // A stranger who keeps connecting shows a few lines a second.
    HostNotices notices;
};
