#include "WaitPlan.h"

#include <algorithm>

int WaitTimeoutMs(const Due& due, Due::Clock::time_point now)
{
    std::optional<Due::Clock::time_point> next;
    auto consider = [&](std::optional<Due::Clock::time_point> at) {
        if (at && (!next || *at < *next))
            next = at;
    };
    if (due.sendFailing)
        consider(now + std::chrono::milliseconds(SEND_RETRY_MS));
    consider(due.display);
    consider(due.connect);
    consider(due.listener);
    consider(due.notices);
    consider(due.secure);
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    return static_cast<int>(
        std::min<std::chrono::milliseconds::rep>(left.count(), 24 * 3600 * 1000));
}
