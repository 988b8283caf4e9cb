// What carries the chat's messages between the endpoint and the loop. The
// loop hands it what the endpoint read and what is to be sent, and when;
// it hands the loop the lines to show and what becomes of the connection.
// The loop knows no more of how messages travel than this.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ChatSetup.h"
#include "LineFormat.h"
#include "Deadline.h"
#include "LoopEndpoint.h"
#include "Poller.h"

// The time of one step of the loop, read when first asked for. A wake-up
// for a message in whole lines, with nothing due, reads no clock at all:
// on the way from the wake-up to the message's line on the screen each
// piece of code and data the loop touches is cold, and costs.
class LazyNow {
public:
    using Clock = std::chrono::steady_clock;
    LazyNow() = default;
    // A step whose time is already known. Tests give theirs, so that a
    // transport's deadlines come at once rather than after a wait.
    explicit LazyNow(Clock::time_point known) : at(known), read(true) {}
    Clock::time_point Get()
    {
        if (!read)
            at = Clock::now();
        read = true;
        return at;
    }

private:
    Clock::time_point at;
    bool read = false;
};

// The loop's receive buffer: room for the most any transport takes in one
// receive (each transport checks that it fits).
constexpr int RECEIVE_BUFFER_SIZE = 512;

class Transport {
public:
    enum class Verdict {
        GoOn,
        DropClient,  // a TCP host ends this connection and waits for the next
        Fail,        // a client ends, status 1
    };

    // What one call has for the loop: lines to show, in the order they
    // happened, appended to the loop's own, and what becomes of the
    // connection.
    class News {
    public:
        explicit News(std::vector<ShownLine>& shown) : shown(shown) {}

        // A chat message's text as it came, made fit for a terminal: a line
        // of its own for each line it holds.
        void Message(std::string_view text);
        void Notice(const std::string& text) { Show(LineKind::Notice, "* " + text); }
        void Error(std::string text) { Show(LineKind::Error, std::move(text)); }
        void Show(LineKind kind, std::string text) { shown.push_back({kind, std::move(text)}); }

        // A received line that is the last thing of its receive and lies in
        // the loop's receive buffer: the loop may write it from there.
        std::optional<std::string_view> whole;
        Verdict verdict = Verdict::GoOn;

    private:
        std::vector<ShownLine>& shown;
    };

    virtual ~Transport() = default;

    // The connection starts: a client's socket can carry bytes (over UDP
    // at once, over TCP once connected), or a TCP host has a new client.
    virtual void Begin(LazyNow& now, News& news) = 0;
    // The most one receive may bring.
    virtual std::int32_t ReceiveMax() const = 0;
    // Bytes the endpoint read from `from` into data, which stays the
    // loop's: a line given as whole points into it.
    virtual void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                          News& news) = 0;
    // A receive failed or the stream ended. True when that ends the chat
    // (the failure is then in news), false when the loop's own handling
    // applies.
    virtual bool Lost(LazyNow& now, News& news) = 0;
    // What is due at now.
    virtual void Expire(LazyNow& now, News& news) = 0;
    virtual Deadline Due() const = 0;

    // Whether typed lines may go out now.
    virtual bool Ready() const = 0;
    // Whether a UDP host knows whom to send to.
    virtual bool HasPeer() const = 0;
    // Sends one whole chat message. count: its size in, and out what went
    // (or waits in the transport for the stream), 0 when it is to be
    // offered again later.
    virtual NetStatus Send(const char* data, std::int32_t& count) = 0;
    // Sends what a full stream held back, 0 when nothing waits; nothing
    // for a transport that never holds anything back.
    virtual std::optional<NetStatus> Flush() = 0;

    // A TCP host has a newcomer waiting to connect. Taken: the loop
    // accepts it (the endpoint refuses it while a client stays); aside
    // too: the endpoint keeps it beside the client, and the loop hands it
    // to Arrived. The transport may first have closed a connection for it.
    // Not taken: it waits in the listen backlog, and the loop looks again
    // at retry.
    struct Newcomer {
        bool taken = true;
        bool aside = false;
        Deadline retry;
    };
    virtual Newcomer Waiting(LazyNow&, News&) { return {}; }
    virtual void Arrived(sock::Handle, const sock::Address&, LazyNow&, News&) {}

    // The connections a transport keeps aside, for the loop's wait, and
    // what that wait found on them.
    virtual void AddSockets(platform::SocketEvents&) const {}
    virtual void Woken(const platform::SocketEvents&, LazyNow&, News&) {}
    // The endpoint started over on its port: every socket it had is gone.
    virtual void Reopened(LazyNow&, News&) {}
};

// The transport for an endpoint: secure mode's when there is a pre-shared
// key, plain messages otherwise.
std::unique_ptr<Transport> MakeTransport(LoopEndpoint& endpoint, const ChatSetup& setup);
