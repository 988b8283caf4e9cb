// The TCP host's handshakes, with no socket: up to PLACES connections at a
// time, from any address, each judged by its first frame. The loop accepts
// only while a place is free, asks for room when a newcomer waits, and
// carries out what each call hands back: frames to send, a refusal to send
// before shutting down and draining, a close, or the connection that
// became the chat with its session.
//
// A place is what a stranger could hold to keep a client out, so nothing
// holds one that need not: a refused connection gives its place back as
// its refusal goes, and drains beside the places, up to DRAINS of them; a
// connection with no first frame gives way to a newcomer once it has sent
// nothing for SILENT_TIME. With a deep backlog, strangers who keep
// connecting cannot fill it, and a client in it is reached in turn; its
// M1, sent as it connects, is there when the host accepts it, and is read
// at once.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Attempt.h"
#include "Budget.h"
#include "HostEvents.h"
#include "Session.h"

namespace secure {

class TcpHost {
public:
    static constexpr std::size_t PLACES = 8;
    static constexpr std::size_t DRAINS = 8;
    static constexpr auto HANDSHAKE_TIME = std::chrono::seconds(3);
    // How long a connection may send nothing before it gives way to a
    // newcomer: long for a first frame that left with the connection, even
    // from a slow machine, and short enough that the eight places turn
    // over eighty times a second.
    static constexpr auto SILENT_TIME = std::chrono::milliseconds(100);

    // The loop's name for a connection.
    using Id = std::uint32_t;

    struct Action {
        enum class Kind : std::uint8_t {
            Send,    // bytes, and the connection goes on
            Refuse,  // bytes (the refusal), then shutdown, drain and close
            Close,   // at once, without a frame
            Chat,    // bytes (the confirmation); the connection is the chat
        };
        Kind kind = Kind::Send;
        Id id = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct Output {
        std::vector<Action> actions;
        std::vector<HostNotice> notices;
        std::optional<Session> chat;  // with a Chat action: host sends k1
    };

    explicit TcpHost(Bytes prs);

    bool PlaceFree() const { return Taken() < PLACES; }
    void Accepted(Id id, const Endpoint& from, const Now& now, Output& out);
    // A newcomer waits and no place is free: the connection silent the
    // longest is closed for it, if one has been silent SILENT_TIME. False
    // when none may go: each place holds an M2, or one just accepted, and
    // frees within HANDSHAKE_TIME anyway.
    bool MakeRoom(const Now& now, Output& out);
    // When MakeRoom may next find one to close, or a place frees by
    // itself: a connection has been silent SILENT_TIME, or its handshake's
    // time is up. Draining connections are the loop's to time.
    std::optional<Clock::time_point> RoomAt() const;
    // A whole frame's body from a connection in its handshake.
    void Frame(Id id, Bytes body, Output& out);
    // A frame longer than any of the protocol's: the stream is lost.
    void Overlong(Id id, Output& out);
    // The connection ended, or its drain did: its place is free.
    void Closed(Id id, Output& out);
    void ChatEnded() { chatOn = false; }
    void Expire(const Now& now, Output& out);
    std::optional<Clock::time_point> Deadline() const;

    const AttemptBudget& Budget() const { return budget; }
    // Places held: connections in their handshake, the draining ones not.
    std::size_t Taken() const;

private:
    struct Place {
        Id id = 0;
        Endpoint from;
        Clock::time_point accepted;
        bool framed = false;        // its first frame came
        std::uint64_t refusal = 0;  // draining after the host's refusal of that number
        std::optional<HostAttempt> attempt;
        bool Refusing() const { return refusal != 0; }
    };

    void FirstFrame(Place& place, Bytes body, Output& out);
    void TakeM3(Place& place, Bytes body, Output& out);
    void Refuse(Place& place, Refusal refusal, std::optional<RefusedBecause> reason, Output& out);
    // Closes a connection that holds an M2: a failed attempt.
    void Fail(Place& place, RefusedBecause reason, Output& out);
    void Remove(Id id);
    Place* Find(Id id);

    Bytes prs;
    AttemptBudget budget;
    std::vector<Place> places;
    std::vector<Sid> answered;
    std::uint64_t refusals = 0;
    bool chatOn = false;
};

}  // namespace secure
