// The TCP host's handshakes, with no socket: every connection the loop
// accepts, from any address, each judged by its first frame. The loop
// carries out what each call hands back: frames to send, a refusal to send
// before shutting down and draining, a refusal sent just before the close,
// a close, or the connection that became the chat with its session.
//
// A place is what a stranger could hold to keep a client out, so only a
// connection whose M1 has come holds one, up to PLACES: a silent one holds
// none (the loop keeps those in a bounded pool, and has one dropped when
// it needs the room), and a refused one gives its place back as its
// refusal goes, and drains beside the places, up to DRAINS of them.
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

    // The loop's name for a connection.
    using Id = std::uint32_t;

    struct Action {
        enum class Kind : std::uint8_t {
            Send,    // bytes, and the connection goes on
            Refuse,  // bytes (the refusal), then shutdown, drain and close
            Drop,    // bytes (the refusal), then the close at once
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

    void Accepted(Id id, const Endpoint& from, const Now& now, Output& out);
    // A silent connection the loop has no room for: refusal 3, then the
    // close. Nothing for one that has sent its first frame.
    void Drop(Id id, Output& out);
    // A whole frame's body from a connection in its handshake.
    void Frame(Id id, Bytes body, Output& out);
    // A frame longer than any of the protocol's: the stream is lost.
    void Overlong(Id id, Output& out);
    // The connection ended, or its drain did: its place is free. One that
    // holds an M2 has spent an attempt: its holder could test one guess.
    void Closed(Id id, Output& out);
    void ChatEnded() { chatOn = false; }
    void Expire(const Now& now, Output& out);
    std::optional<Clock::time_point> Deadline() const;

    const AttemptBudget& Budget() const { return budget; }
    // Places held: connections in their handshake past their first frame,
    // the silent and the draining ones not.
    std::size_t Taken() const;
    // Whether the connection holds an M2.
    bool Answered(Id id) const;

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
