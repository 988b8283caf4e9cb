// The TCP host's handshakes, with no socket: up to PLACES connections at a
// time, from any address, each judged by its first frame. The loop accepts
// only while a place is free, asks for room when a newcomer waits, and
// carries out what each call hands back: frames to send, a refusal to send
// before shutting down and draining, a close, or the connection that
// became the chat with its session.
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
    static constexpr auto HANDSHAKE_TIME = std::chrono::seconds(3);
    static constexpr auto SILENT_TIME = std::chrono::seconds(1);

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

    bool PlaceFree() const { return places.size() < PLACES; }
    void Accepted(Id id, const Endpoint& from, const Now& now, Output& out);
    // A newcomer waits and no place is free: the connection silent the
    // longest, if one has been silent SILENT_TIME, is closed for it. False
    // when none may go; each place frees within HANDSHAKE_TIME anyway.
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
    std::size_t Taken() const { return places.size(); }

private:
    struct Place {
        Id id = 0;
        Endpoint from;
        Clock::time_point accepted;
        bool framed = false;    // its first frame came
        bool refusing = false;  // draining after a refusal
        std::optional<HostAttempt> attempt;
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
    bool chatOn = false;
};

}  // namespace secure
