// What the host's handshake state machines hand back to the chat loop: the
// bytes to send and the notices to show. The loop words the notices and
// coalesces them; these say only what happened, and to whom.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "Endpoint.h"

namespace secure {

using Clock = std::chrono::steady_clock;

// The two clocks a host reads: the steady one for its own deadlines, the
// wall clock for the cookies' windows, which a host started again must
// still tell apart.
struct Now {
    Clock::time_point steady;
    std::int64_t unixSeconds = 0;
};

enum class RefusedBecause : std::uint8_t {
    WrongSecret,
    NoHandshakeIn3s,
    AnotherClientFirst,
    TooManyHandshakes,
    AnotherVersion,
    NotSecureClient,
    Busy,
    SecretSpent,
    LeftDuringHandshake,  // a TCP connection that closed after its M2
};

struct HostNotice {
    enum class Kind : std::uint8_t {
        Connected,             // a TCP connection taken into a handshake
        SecureChat,            // an M3 authenticated
        Refused,               // reason; failedAttempt when it was counted
        SecretSpent,           // the tenth failed attempt, once
        PeerMoved,             // the UDP peer's new address
        AuthenticationFailed,  // a transport message that failed or replayed
    };
    Kind kind = Kind::Refused;
    Endpoint who;
    RefusedBecause reason = RefusedBecause::NotSecureClient;
    int failedAttempt = 0;  // 1 to 10; 0 when nothing was counted

    friend bool operator==(const HostNotice&, const HostNotice&) = default;
};

struct OutgoingDatagram {
    Endpoint to;
    std::vector<std::uint8_t> bytes;
};

}  // namespace secure
