#include "WaitPlan.h"

#include <algorithm>

int WaitTimeoutMs(const Due& due, Due::Clock::time_point now)
{
    Deadline next = Sooner(Sooner(due.connect, due.listener), Sooner(due.notices, due.transport));
    next = Sooner(next, due.leave);
    if (due.sendFailing)
        next = Sooner(next, now + std::chrono::milliseconds(SEND_RETRY_MS));
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    return static_cast<int>(
        std::min<std::chrono::milliseconds::rep>(left.count(), 24 * 3600 * 1000));
}
