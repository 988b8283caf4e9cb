// The TCP client's handshake, with no socket: its M1 frame once connected,
// then the host's answer (M2 or a refusal), its M3, and the confirmation,
// all within HANDSHAKE_TIME of connecting. On a stream an M2 can only come
// from the host, so one that fails ends the handshake at once.
#pragma once

#include <optional>
#include <vector>

#include "Attempt.h"
#include "ClientEvents.h"
#include "HostEvents.h"
#include "Session.h"

namespace secure {

class TcpClient {
public:
    static constexpr auto HANDSHAKE_TIME = std::chrono::seconds(10);
    // Beyond HANDSHAKE_TIME, how long a client whose M2 authenticated waits
    // for the confirmation: its M3 answers an M2 that came late, and the
    // host counts the attempt if the client leaves now.
    static constexpr auto CONFIRMATION_GRACE = std::chrono::seconds(3);

    struct Output {
        std::vector<std::uint8_t> send;  // whole frames
        std::optional<ClientFailure> failed;
        bool secure = false;  // the confirmation authenticated
    };

    // The attempt is made here, ahead of the connection, so that its M1
    // goes the moment the connection opens: a host that strangers flood
    // with connections lets a newcomer's place go if nothing came from it
    // in its first moments.
    explicit TcpClient(Bytes prs) : prs(prs), attempt(ClientAttempt::Start(prs)) {}

    // connected: when the connection was made.
    void Begin(Clock::time_point connected, Output& out);
    // A whole frame's body from the host, until the chat is secure.
    void Frame(Bytes body, Output& out);
    // The host closed before the chat was secure.
    void Closed(Output& out);
    void Expire(Clock::time_point now, Output& out);
    std::optional<Clock::time_point> Deadline() const;

    // Once secure: the session (the client sends with k2), its receive
    // counter past the confirmation. The handshake's state is gone by then.
    std::optional<Session>& Chat() { return session; }

private:
    enum class Step { Connecting, AwaitM2, AwaitConfirmation, Secure, Failed };

    void Fail(ClientFailure failure, Output& out);

    Bytes prs;
    Step step = Step::Connecting;
    std::optional<ClientAttempt> attempt;
    std::optional<Session> session;
    Clock::time_point connected;
};

}  // namespace secure
