// The UDP host's secure side, with no socket: every datagram that comes is
// judged here, and what it leads to (datagrams to send, notices, chat
// messages delivered) is handed back. A cookie proves a sender's address
// before any M2; pending attempts are keyed by their whole M1 and nothing
// replaces one; a sid is answered once a run; ten failed attempts spend
// the secret. Nothing that fails changes anything beyond what is counted.
// Each message of the client's that authenticates is acknowledged, and a
// line the client sends again in a later session shows only if the line
// did not show in the session it first went in.
#pragma once

#include <optional>
#include <vector>

#include "Attempt.h"
#include "Budget.h"
#include "Cookie.h"
#include "HostEvents.h"
#include "RateLimit.h"
#include "ReplayWindow.h"
#include "Session.h"

namespace secure {

class UdpHost {
public:
    static constexpr auto ATTEMPT_LIFETIME = std::chrono::seconds(10);
    static constexpr auto M2_RESEND_GAP = std::chrono::seconds(1);
    static constexpr int M3_FAILURES = 3;
    static constexpr std::size_t NO_SUCH_CHAT_ADDRESSES = 16;
    // The sessions whose lines a resent line is checked against: more than
    // a client makes in the time its kept lines go unacknowledged.
    static constexpr std::size_t ORIGINS = 8;

    struct Output {
        std::vector<OutgoingDatagram> send;
        std::vector<HostNotice> notices;
        std::vector<std::vector<std::uint8_t>> delivered;  // chat plaintexts
    };

    // prs: the normalised secret, which the caller keeps for the run.
    UdpHost(Bytes prs, CookieKey cookieKey);

    void Receive(const Endpoint& from, Bytes datagram, const Now& now, Output& out);
    // Fails the attempts whose time is over.
    void Expire(const Now& now, Output& out);
    // When Expire has something to do; nothing while no attempt is pending.
    std::optional<Clock::time_point> Deadline() const;

    bool InChat() const { return session.has_value(); }
    // A chat message (plaintext, at most 256 bytes) to the peer.
    bool Send(Bytes plain, Output& out);

    const AttemptBudget& Budget() const { return budget; }
    std::size_t PendingAttempts() const { return pending.size(); }

    // For known-answer tests: the draws of the next attempt made.
    void DrawNextAs(const AttemptDraws& draws) { nextDraws = draws; }

private:
    struct Pending {
        HostAttempt attempt;
        std::vector<std::uint8_t> m2Datagram;
        Endpoint checkedFor;
        Clock::time_point started;
        Clock::time_point lastM2;
        int failedM3 = 0;
    };
    struct ChatSession {
        Session keys;
        Message1 m1;
        std::vector<std::uint8_t> m3Datagram;
        std::vector<std::uint8_t> confirmation;
        Endpoint peer;
        ReplayWindow window;
        std::uint64_t nextCounter = 1;  // the confirmation was 0
        std::uint64_t taken = 0;        // one more than the highest counter taken
    };
    // An earlier session's sid, and which of its counters were taken.
    struct Origin {
        Sid sid{};
        ReplayWindow taken;
    };
    struct NoSuchChatSent {
        Endpoint to;
        Clock::time_point at;
    };

    void TakeM1(const Endpoint& from, const SecureDatagram& d, const Now& now, Output& out);
    void NewAttempt(const Endpoint& from, const Message1& m1, const Now& now, Output& out);
    void TakeM3(const Endpoint& from, const SecureDatagram& d, Bytes datagram, Output& out);
    void TakeTransport(const Endpoint& from, const SecureDatagram& d, const Now& now, Output& out);
    void StartSession(std::size_t index, const SplitKeys& keys, const Endpoint& from,
                      Bytes m3Datagram, Output& out);
    void Deliver(DatagramKind kind, Bytes plain, Output& out);
    bool FromPrevious(const Endpoint& from, const SecureDatagram& d,
                      std::vector<std::uint8_t>& plain);
    Origin& OriginOf(const Sid& sid);
    bool FirstShowing(const LineOrigin& origin);
    void SendSealed(DatagramKind kind, Bytes plain, Output& out);
    void FailAttempt(std::size_t index, Output& out);
    void NoSuchChat(const Endpoint& to, const Now& now, Output& out);
    bool SidUsed(const Sid& sid) const;
    void Refuse(const Endpoint& who, RefusedBecause reason, Output& out);

    Bytes prs;
    CookieKey cookieKey;
    RateLimit cookieAnswers;  // a few a second to each source
    AttemptBudget budget;
    std::vector<Pending> pending;
    std::vector<Sid> answered;
    std::optional<ChatSession> session;
    // The session the current one replaced, until the client is heard in
    // the new one: lines it sent in the old one meanwhile still show.
    std::optional<ChatSession> previous;
    std::vector<Origin> origins;  // oldest first
    std::vector<NoSuchChatSent> noSuchChat;
    std::optional<AttemptDraws> nextDraws;
};

}  // namespace secure
