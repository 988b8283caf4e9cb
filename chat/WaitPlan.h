// How long the chat loop may wait for readiness: for ever while nothing is
// due, or until the next thing that is.
#pragma once

#include <chrono>
#include <optional>

#include "Deadline.h"

constexpr int SEND_RETRY_MS = 10;     // a line that failed to go out is tried again
constexpr int ACCEPT_RETRY_MS = 100;  // a listener whose accept failed is watched again

struct Due {
    using Clock = std::chrono::steady_clock;
    bool sendFailing =
        false;           // a line is pending and its latest send failed in a way that may pass
    Deadline connect;    // a connect under way gives up
    Deadline listener;   // the listener is watched again
    Deadline notices;    // held notices are summed up
    Deadline transport;  // held bytes shown, a resend, a time limit, a notice
    Deadline leave;      // a client that is leaving stops waiting for its lines to go

    // Nothing due: the wait has no limit, and needs no clock read.
    bool Nothing() const
    {
        return !sendFailing && !connect && !listener && !notices && !transport && !leave;
    }
};

// Milliseconds to wait from now, or -1 for no limit. Never negative
// otherwise; a deadline already past gives 0, and one a fraction of a
// millisecond away gives 1, so the loop does not wake early and spin.
int WaitTimeoutMs(const Due& due, Due::Clock::time_point now);
