// What a secure host shows of the notices its state machine hands back,
// over UDP and over TCP alike. Those a stranger can cause at will (a
// connection taken in, a refusal that counted nothing, a message that
// failed authentication) coalesce by kind and reason; a counted failure
// always shows with its number, since there are ten at most in a run and
// each tells that a guess was spent. A client told that the secret is
// spent is not told again, though it asks again every second for as long
// as it tries.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

#include "HostEvents.h"
#include "NoticeFlood.h"
#include "Transport.h"

class HostNotices {
public:
    using Clock = std::chrono::steady_clock;

    // The notice's line, unless it is held or was told already; what its
    // flood held over a second that has ended goes first.
    void Show(const secure::HostNotice& notice, Clock::time_point now, Transport::News& news);
    // The lines that sum up what was held over seconds ended by now.
    void SumUp(Clock::time_point now, Transport::News& news);
    Deadline Due() const { return flood.Deadline(); }

    // How many clients are remembered as told that the secret is spent;
    // beyond them the oldest is told again, through the flood.
    static constexpr std::size_t SPENT_TOLD = 16;

private:
    // What the notices coalesce by: a refusal's reason keeps its kind apart.
    struct Kind {
        secure::HostNotice::Kind kind;
        secure::RefusedBecause reason;
        friend bool operator==(const Kind&, const Kind&) = default;
    };

    bool ToldSpent(const secure::HostNotice& notice);

    NoticeFlood<Kind> flood;
    std::deque<secure::Endpoint> spentTold;  // the oldest first
};
