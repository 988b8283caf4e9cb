/*
 * Drives NoticeFlood with invented times, so that seconds pass without any waiting. Admit says
 * whether a line shows at once or is held, Expire hands over the summaries that are due, and
 * Deadline tells when the next one will be. The first test plays short scripts of such calls and
 * compares the result and the deadline after each step; the second pours in thousands of lines and
 * checks the totals. The last pins the wording of the summaries.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "NoticeFlood.h"

namespace {

using std::chrono::milliseconds;
using Flood = NoticeFlood<char>;
using Clock = Flood::Clock;
using Held = Flood::Held;

// One step of a script: at a time (ms from the start), a line of a kind or
// a look at what is due.
struct Step {
    // The enumerators share their names with the helper functions below, which is why uses outside
    // the struct write Step::Line and Step::Expire.
    enum { Line, Expire } what;
    int atMs;
    char kind = 'a';                               // Line: its kind
    bool shown = false;                            // Line: shown at once, or held
    std::vector<Held> summed = {};                 // Expire: what is summed up, in order
    // Empty claims that no summary is pending; it does not skip the check.
    std::optional<int> deadlineMs = std::nullopt;  // after the step
};

// The kind comes last since most steps use 'a'. A 'b' line with nothing pending therefore has to
// pass {} for the deadline.
Step Line(int atMs, bool shown, std::optional<int> deadlineMs = std::nullopt, char kind = 'a')
{
    return {Step::Line, atMs, kind, shown, {}, deadlineMs};
}
Step Expire(int atMs, std::vector<Held> summed = {}, std::optional<int> deadlineMs = std::nullopt)
{
    // The 'a' and false only fill their places: an Expire step reads neither.
    return {Step::Expire, atMs, 'a', false, std::move(summed), deadlineMs};
}

TEST(NoticeFlood, ShowsThreeASecondOfEachKindAndSumsUpTheRestWhenItEnds)
{
    const bool SHOWN = true;
    const bool HELD = false;
    // A kind's second runs from its first shown line and ends exactly 1000 ms later, the end
    // included: Expire(999) gives nothing, Expire(1000) gives the count. Until Expire has taken a
    // due summary, further lines of that kind join it, so a line at 1500 is held under the
    // deadline 1000 and the count becomes 2. In the case of kinds held apart, 'b' starts at 300
    // and holds the lines at 400, 500 and 1200, hence 3 at 1300.
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a few in a row all show, and nothing is due",
         {Line(0, SHOWN), Line(1, SHOWN), Line(2, SHOWN), Expire(5000)}},
        {"the fourth within the second is held until it ends",
         {Line(0, SHOWN), Line(10, SHOWN), Line(20, SHOWN), Line(30, HELD, 1000),
          Line(999, HELD, 1000), Expire(999, {}, 1000), Expire(1000, {{'a', 2}}), Expire(1001)}},
        {"the second counts from its first line, not a clock's",
         {Line(500, SHOWN), Line(900, SHOWN), Line(1100, SHOWN), Line(1400, HELD, 1500),
          Expire(1500, {{'a', 1}})}},
        {"after the summary the next line shows at once",
         {Line(0, SHOWN), Line(0, SHOWN), Line(0, SHOWN), Line(0, HELD, 1000),
          Expire(1000, {{'a', 1}}), Line(1000, SHOWN), Line(1001, SHOWN), Line(1002, SHOWN),
          Line(1003, HELD, 2000), Expire(2000, {{'a', 1}})}},
        {"a line a second after the last starts a new second",
         {Line(0, SHOWN), Line(1, SHOWN), Line(2, SHOWN), Line(1000, SHOWN), Line(1001, SHOWN),
          Line(1002, SHOWN), Line(1003, HELD, 2000)}},
        {"a line past a due summary joins it, so the summary comes before it",
         {Line(0, SHOWN), Line(0, SHOWN), Line(0, SHOWN), Line(0, HELD, 1000),
          Line(1500, HELD, 1000), Expire(1500, {{'a', 2}}), Line(1500, SHOWN)}},
        {"kinds are held apart, each with its own second",
         {Line(0, SHOWN), Line(0, SHOWN), Line(0, SHOWN), Line(0, HELD, 1000),
          Line(300, SHOWN, 1000, 'b'), Line(300, SHOWN, 1000, 'b'), Line(300, SHOWN, 1000, 'b'),
          Line(400, HELD, 1000, 'b'), Line(500, HELD, 1000, 'b'), Expire(1000, {{'a', 1}}, 1300),
          Line(1000, SHOWN, 1300), Line(1200, HELD, 1300, 'b'), Expire(1300, {{'b', 3}})}},
        {"summaries due together come in the order their seconds began",
         {Line(0, SHOWN, {}, 'b'), Line(0, SHOWN, {}, 'b'), Line(0, SHOWN, {}, 'b'),
          Line(10, SHOWN), Line(10, SHOWN), Line(10, SHOWN), Line(20, HELD, 1010),
          Line(30, HELD, 1000, 'b'), Expire(2000, {{'b', 1}, {'a', 1}})}},
        {"a kind that held nothing is due never, beside one that did",
         {Line(0, SHOWN, {}, 'b'), Line(100, SHOWN), Line(100, SHOWN), Line(100, SHOWN),
          Line(100, HELD, 1100), Expire(1000, {}, 1100), Line(1050, SHOWN, 1100, 'b'),
          Expire(1100, {{'a', 1}})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point start = Clock::now();
        // A new object for each case, so no held line or running second carries over from the one
        // before.
        Flood flood;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            Clock::time_point at = start + milliseconds(step.atMs);
            if (step.what == Step::Line)
                EXPECT_EQ(flood.Admit(step.kind, at), step.shown);
            else
                EXPECT_EQ(flood.Expire(at), step.summed);
            std::optional<Clock::time_point> deadline;
            if (step.deadlineMs)
                deadline = start + milliseconds(*step.deadlineMs);
            // Checked after lines as well as looks: a held line must set the deadline, and a
            // summary taken must clear it or move it to the next kind's.
            EXPECT_EQ(flood.Deadline(), deadline);
        }
    }
}

TEST(NoticeFlood, AFloodGivesAtMostFourLinesASecondOfEachKind)
{
    const Clock::time_point start = Clock::now();
    Flood flood;
    int shown[2] = {};
    int summed[2] = {};
    int lines = 0;
    // 5000 lines over 2.5 s, one every half millisecond, of two kinds in
    // turn, with the loop looking at what is due before each.
    for (int i = 0; i < 5000; ++i) {
        Clock::time_point at = start + std::chrono::microseconds(500 * i);
        // Has to come before Admit. At 1000 ms the 'a' line would otherwise join the summary due
        // then instead of opening a new second, and the count of shown lines would change.
        for (const Held& held : flood.Expire(at)) {
            summed[held.kind - 'a'] += held.count;
            ++lines;
        }
        if (flood.Admit(static_cast<char>('a' + i % 2), at)) {
            ++shown[i % 2];
            ++lines;
        }
    }
    // The loop stops at 2499.5 ms, inside each kind's third second, so 497 lines of each are still
    // held. This late look collects them; without it the sums below fall short.
    for (const Held& held : flood.Expire(start + std::chrono::seconds(10))) {
        summed[held.kind - 'a'] += held.count;
        ++lines;
    }
    for (int kind : {0, 1}) {
        // Each line is either shown or counted in one summary, so none is lost or counted twice.
        EXPECT_EQ(shown[kind] + summed[kind], 2500);
        // Seconds of 'a' begin at 0, 1000 and 2000 ms, those of 'b' half a millisecond later:
        // three seconds with three shown lines each.
        EXPECT_EQ(shown[kind], 9);
    }
    // For each kind 9 shown lines and 3 summaries, 12 in all, times two kinds.
    EXPECT_EQ(lines, 24);
}

TEST(NoticeFlood, SummariesWordForWord)
{
    EXPECT_EQ(MoreSummary(9997, "General network error: Message bigger than buffer"),
              "9997 more \"General network error: Message bigger than buffer\" in the last second");
    // The noun is passed in the singular and gains its "s" for a count other than 1, as the 497
    // below shows.
    EXPECT_EQ(RefusedSummary(1, "more client"), "Refused 1 more client in the last second");
    EXPECT_EQ(RefusedSummary(497, "more client"), "Refused 497 more clients in the last second");
    EXPECT_EQ(ConnectedSummary(5), "5 more clients connected in the last second");
}

}  // namespace
