// The UDP client's secure side, with no socket: its handshake (M1 resent
// each second with the latest cookie, M2s of other sids dropped unseen,
// three failing M2s at most, M3 resent until the host's first transport
// message authenticates) and its session. A "no such chat" is not
// authenticated, so it ends nothing: during a chat it starts a side
// handshake while lines go on under the old session, which the new one
// replaces only once it authenticates, and a side handshake that fails is
// told once and leaves the chat as it was. Lines stay kept until the host
// acknowledges them and go again, as resent lines, in the next session.
// Datagrams reach it only from the host's address and port.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "Attempt.h"
#include "ClientEvents.h"
#include "HostEvents.h"
#include "Messages.h"
#include "ReplayWindow.h"
#include "Session.h"

namespace secure {

// One session's keys, its receive window and its send counter.
struct UdpSessionKeys {
    Session keys;
    ReplayWindow window;
    std::uint64_t nextCounter = 0;
    Sid sid{};
};

class UdpClient {
public:
    static constexpr auto RESEND_GAP = std::chrono::seconds(1);
    static constexpr auto WAITING_AFTER = std::chrono::seconds(1);
    static constexpr auto GIVE_UP_AFTER = std::chrono::seconds(10);
    static constexpr int M2_FAILURES = 3;
    // After a side handshake with no answer, the next waits this long: a
    // host started again with another secret would otherwise have its
    // attempts spent by our own client.
    static constexpr auto SIDE_AGAIN_AFTER = std::chrono::minutes(1);
    // After a side handshake that made a new session, a "no such chat" is
    // taken for one about the session it replaced for this long: the old
    // host's answers still on their way, or a stranger's flood of them,
    // start no handshake after the one that has just been made.
    static constexpr auto SIDE_SETTLES = std::chrono::seconds(10);
    // "No such chat" answers once no side handshake can help: summed up.
    static constexpr auto NO_SUCH_CHAT_SUM_GAP = std::chrono::minutes(1);
    // Lines kept until acknowledged: the host's window for telling a line
    // sent again from one it showed is as wide.
    static constexpr std::size_t KEPT_MAX = ReplayWindow::WINDOW;
    // A kept line goes again to a host that acknowledges, a second after it
    // went, then after twice as long each time, so that it goes this many
    // times in all, the last about a minute after the first: a datagram
    // lost is made good, and a host started again meanwhile answers "no
    // such chat", which brings the new session the line goes in.
    static constexpr int KEPT_SENDS = 7;

    struct Output {
        std::vector<std::vector<std::uint8_t>> send;
        std::vector<ClientNotice> notices;
        std::vector<std::vector<std::uint8_t>> delivered;  // chat plaintexts
        std::optional<ClientFailure> failed;               // the client ends
        std::optional<ClientFailure> sideFailed;           // the chat goes on
        int noSuchChatMore = 0;  // answers summed up since the last line on them
    };

    // prs: the normalised secret, which the caller keeps for the run.
    explicit UdpClient(Bytes prs) : prs(prs) {}

    void Begin(Clock::time_point now, Output& out);
    void Receive(Bytes datagram, Clock::time_point now, Output& out);
    void Expire(Clock::time_point now, Output& out);
    std::optional<Clock::time_point> Deadline() const;

    // Whether typed lines may go out: a session, though a new one may be
    // coming.
    bool Ready() const { return session.has_value(); }
    bool Send(Bytes plain, Clock::time_point now, Output& out);
    // An empty message on an idle session, which keeps a NAT's binding on
    // the way to the host: it carries no line, so nothing of it is kept.
    void KeepAlive(Output& out);
    // Lines sent that the host has not acknowledged, kept or not.
    std::size_t Unacknowledged() const { return kept.size() + forgotten; }
    // Whether no acknowledgement is to come: every line has one, or the
    // host never sends any.
    bool Delivered() const { return !hostAcknowledges || Unacknowledged() == 0; }

private:
    using Keys = UdpSessionKeys;
    struct Handshake {
        ClientAttempt attempt;
        std::optional<Cookie> cookie;
        Clock::time_point firstM1;
        Clock::time_point lastSent;
        int failedM2 = 0;
        std::vector<std::uint8_t> m3;  // once an M2 authenticated
        std::optional<Keys> next;      // with it
    };
    // A line sent and not yet acknowledged: where it first went, and its
    // counter in the session it went in last, when, and how often there.
    struct Kept {
        LineOrigin origin;
        std::vector<std::uint8_t> plain;
        std::uint64_t sentAs = 0;
        std::uint64_t generation = 0;
        Clock::time_point sentAt{};
        int sends = 1;
    };

    void Start(Clock::time_point now, Output& out);
    void Fail(ClientFailure why, Clock::time_point now, Output& out);
    void SendM1(Clock::time_point now, Output& out);
    void TakeM2(const Message2& m2, Clock::time_point now, Output& out);
    void TakeNoSuchChat(Clock::time_point now, Output& out);
    void AnsweredNoSuchChat(Clock::time_point now, Output& out);
    void TakeSealed(const SecureDatagram& d, Clock::time_point now, Output& out);
    void TakeAck(std::uint64_t taken, Clock::time_point now, Output& out);
    bool SendAgain(Kept& line, Clock::time_point now, Output& out);
    void SendKeptAgain(Clock::time_point now, Output& out);
    bool MaySendAgain(const Kept& line) const;
    static Clock::time_point NextSend(const Kept& line);
    bool Seal(DatagramKind kind, Bytes plain, Output& out);
    static bool Open(Keys& keys, const SecureDatagram& d, std::vector<std::uint8_t>& plain);

    Bytes prs;
    std::optional<Handshake> handshake;
    std::optional<Keys> session;
    bool waitingShown = false;
    bool firstVersionSeen = false;
    // What later "no such chat" answers may start.
    bool sideNeverAgain = false;  // one failed with a wrong secret
    std::optional<Clock::time_point> sideNotBefore;
    bool noSuchChatTold = false;
    int noSuchChatHeld = 0;
    Clock::time_point noSuchChatLastTold{};
    // The lines kept, oldest first; the sessions they went in are counted
    // by generation.
    std::deque<Kept> kept;
    std::size_t forgotten = 0;  // pushed out unacknowledged
    std::uint64_t generation = 0;
    bool hostAcknowledges = false;
};

}  // namespace secure
