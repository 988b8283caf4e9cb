#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "NoticeFlood.h"

namespace {

using std::chrono::milliseconds;
using Clock = NoticeFlood::Clock;

// One step of a script: at a time (ms from the start), a notice or a look
// at what is due.
struct Step {
    enum { Notice, Expire } what;
    int atMs;
    int expected;  // Notice: 1 shown at once, 0 held; Expire: the count summed up
    std::optional<int> deadlineMs = std::nullopt;  // after the step
};

TEST(NoticeFlood, ShowsThreeASecondAndSumsUpTheRestWhenItEnds)
{
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a few in a row all show, and nothing is due",
         {{Step::Notice, 0, 1},
          {Step::Notice, 1, 1},
          {Step::Notice, 2, 1},
          {Step::Expire, 5000, 0}}},
        {"the fourth within the second is held until it ends",
         {{Step::Notice, 0, 1},
          {Step::Notice, 10, 1},
          {Step::Notice, 20, 1},
          {Step::Notice, 30, 0, 1000},
          {Step::Notice, 999, 0, 1000},
          {Step::Expire, 999, 0, 1000},
          {Step::Expire, 1000, 2},
          {Step::Expire, 1001, 0}}},
        {"the second counts from its first notice, not a clock's",
         {{Step::Notice, 500, 1},
          {Step::Notice, 900, 1},
          {Step::Notice, 1100, 1},
          {Step::Notice, 1400, 0, 1500},
          {Step::Expire, 1500, 1}}},
        {"after the summary the next notice shows at once",
         {{Step::Notice, 0, 1},
          {Step::Notice, 0, 1},
          {Step::Notice, 0, 1},
          {Step::Notice, 0, 0, 1000},
          {Step::Expire, 1000, 1},
          {Step::Notice, 1000, 1},
          {Step::Notice, 1001, 1},
          {Step::Notice, 1002, 1},
          {Step::Notice, 1003, 0, 2000},
          {Step::Expire, 2000, 1}}},
        {"a notice a second after the last starts a new second",
         {{Step::Notice, 0, 1},
          {Step::Notice, 1, 1},
          {Step::Notice, 2, 1},
          {Step::Notice, 1000, 1},
          {Step::Notice, 1001, 1},
          {Step::Notice, 1002, 1},
          {Step::Notice, 1003, 0, 2000}}},
        {"a notice past a due summary joins it rather than being lost",
         {{Step::Notice, 0, 1},
          {Step::Notice, 0, 1},
          {Step::Notice, 0, 1},
          {Step::Notice, 0, 0, 1000},
          {Step::Notice, 1500, 0, 1000},
          {Step::Expire, 1500, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point start = Clock::now();
        NoticeFlood flood;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            Clock::time_point at = start + milliseconds(step.atMs);
            if (step.what == Step::Notice)
                EXPECT_EQ(flood.Admit(at), step.expected == 1);
            else
                EXPECT_EQ(flood.Expire(at), step.expected);
            std::optional<Clock::time_point> deadline;
            if (step.deadlineMs)
                deadline = start + milliseconds(*step.deadlineMs);
            EXPECT_EQ(flood.Deadline(), deadline);
        }
    }
}

TEST(NoticeFlood, AFloodGivesAtMostFourLinesASecond)
{
    const Clock::time_point start = Clock::now();
    NoticeFlood flood;
    int shown = 0;
    int summed = 0;
    int lines = 0;
    // 5000 notices over 2.5 s, one every half millisecond, with the loop
    // looking at what is due before each.
    for (int i = 0; i < 5000; ++i) {
        Clock::time_point at = start + std::chrono::microseconds(500 * i);
        if (int held = flood.Expire(at)) {
            summed += held;
            ++lines;
        }
        if (flood.Admit(at)) {
            ++shown;
            ++lines;
        }
    }
    summed += flood.Expire(start + std::chrono::seconds(10));
    ++lines;
    EXPECT_EQ(shown + summed, 5000);
    EXPECT_EQ(shown, 9);
    EXPECT_EQ(lines, 12);
}

}  // namespace
