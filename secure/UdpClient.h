// The UDP client's secure side, with no socket: its handshake (M1 resent
// each second with the latest cookie, M2s of other sids dropped unseen,
// three failing M2s at most, M3 resent until the host's first transport
// message authenticates) and its session, which a "no such chat" replaces
// with a fresh handshake's only once that one authenticates. Datagrams
// reach it only from the host's address and port.
#pragma once

#include <optional>
#include <vector>

#include "Attempt.h"
#include "ClientEvents.h"
#include "HostEvents.h"
#include "ReplayWindow.h"
#include "Session.h"

namespace secure {

// One session's keys, its receive window and its send counter.
struct UdpSessionKeys {
    Session keys;
    ReplayWindow window;
    std::uint64_t nextCounter = 0;
};

class UdpClient {
public:
    static constexpr auto RESEND_GAP = std::chrono::seconds(1);
    static constexpr auto WAITING_AFTER = std::chrono::seconds(1);
    static constexpr auto GIVE_UP_AFTER = std::chrono::seconds(10);
    static constexpr int M2_FAILURES = 3;

    struct Output {
        std::vector<std::vector<std::uint8_t>> send;
        std::vector<ClientNotice> notices;
        std::vector<std::vector<std::uint8_t>> delivered;  // chat plaintexts
        std::optional<ClientFailure> failed;               // the client ends
    };

    // prs: the normalised secret, which the caller keeps for the run.
    explicit UdpClient(Bytes prs) : prs(prs) {}

    void Begin(Clock::time_point now, Output& out);
    void Receive(Bytes datagram, Clock::time_point now, Output& out);
    void Expire(Clock::time_point now, Output& out);
    std::optional<Clock::time_point> Deadline() const;

    // Whether typed lines may go out: a session, and no new one coming.
    bool Ready() const { return session.has_value() && !handshake.has_value(); }
    bool Send(Bytes plain, Output& out);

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

    void Start(Clock::time_point now, Output& out);
    void SendM1(Clock::time_point now, Output& out);
    void TakeM2(const Message2& m2, Clock::time_point now, Output& out);
    void TakeTransport(std::uint64_t counter, Bytes sealed, Output& out);
    static bool Open(Keys& keys, std::uint64_t counter, Bytes sealed,
                     std::vector<std::uint8_t>& plain);

    Bytes prs;
    std::optional<Handshake> handshake;
    std::optional<Keys> session;
    bool waitingShown = false;
    bool firstVersionSeen = false;
};

}  // namespace secure
