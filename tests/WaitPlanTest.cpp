#include <gtest/gtest.h>

#include "WaitPlan.h"

namespace {

using std::chrono::milliseconds;
using Clock = Due::Clock;

TEST(WaitTimeout, WaitsForEverOnlyWhenNothingIsDue)
{
    const Clock::time_point now = Clock::now();
    const struct {
        const char* what;
        Due due;
        int timeoutMs;
    } cases[] = {
        {"nothing due", {}, -1},
        {"a line pending and failing", {true, {}, {}, {}, {}, {}}, SEND_RETRY_MS},
        {"held bytes due in 500 ms", {false, {}, {}, {}, now + milliseconds(500), {}}, 500},
        {"held bytes due in a fraction of a millisecond",
         {false, {}, {}, {}, now + std::chrono::microseconds(300), {}},
         1},
        {"held bytes overdue", {false, {}, {}, {}, now - milliseconds(5), {}}, 0},
        {"a connect giving up in 10 s", {false, now + milliseconds(10000), {}, {}, {}, {}}, 10000},
        {"the listener watched again in 100 ms",
         {false, {}, now + milliseconds(100), {}, {}, {}},
         100},
        {"held notices summed up in 700 ms", {false, {}, {}, now + milliseconds(700), {}, {}}, 700},
        {"the soonest of several",
         {true, now + milliseconds(9000), {}, {}, now + milliseconds(3), {}},
         3},
        {"a retry sooner than held bytes",
         {true, {}, {}, {}, now + milliseconds(400), {}},
         SEND_RETRY_MS},
        {"notices sooner than a connect",
         {false, now + milliseconds(9000), {}, now + milliseconds(20), {}, {}},
         20},
        {"a leaving client gives up in 1 s",
         {false, {}, {}, {}, {}, now + milliseconds(1000)},
         1000},
        {"a secure handshake's resend in 1 s",
         {false, {}, {}, {}, now + milliseconds(1000), {}},
         1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WaitTimeoutMs(c.due, now), c.timeoutMs) << c.what;
}

}  // namespace
