// When an idle secure UDP client next speaks, so that a NAT router on its
// way keeps the binding through which its host's messages come back: 25 s
// after it last sent anything, which is inside the shortest UDP timeout
// routers are known to keep (30 s). No I/O; the time is passed in.
#pragma once

#include <chrono>

#include "Deadline.h"

class Keepalive {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto EVERY = std::chrono::seconds(25);

    // Anything went out at now.
    void Sent(Clock::time_point now) { last = now; }
    // When to send an empty message, if nothing else goes out before then.
    Deadline Due() const
    {
        if (!last)
            return std::nullopt;
        return *last + EVERY;
    }
    bool IsDue(Clock::time_point now) const { return last && now >= *last + EVERY; }

private:
    Deadline last;
};
