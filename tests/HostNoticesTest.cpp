// What a secure host shows of its notices: each kind of what a stranger
// can cause at will coalesced, a counted failure always, and the secret's
// end once to each client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostNotices.h"

namespace {

using namespace secure;
using std::chrono::milliseconds;
using Kind = HostNotice::Kind;

Endpoint Who(std::uint16_t port)
{
    return Endpoint{{127, 0, 0, 2}, port};
}

// Notices at a time (ms from the start), then what the host shows of them
// and of any summary due by then.
struct Step {
    // Steps run in the order given and never go back in time. Several may share a time, as the
    // four at 0 ms do, and a step without notices is there to let a due summary out, or to show
    // that none is due.
    int atMs;
    std::vector<HostNotice> notices;
    std::vector<std::string> shown;
};

// Copy i gets the notice's port plus i, so Many(5, notSecure) stands for five clients, at ports
// 1000 to 1004, and not for one client that comes back.
std::vector<HostNotice> Many(int count, HostNotice notice)
{
    std::vector<HostNotice> notices;
    for (int i = 0; i < count; ++i) {
        notices.push_back(notice);
        notices.back().who.port = static_cast<std::uint16_t>(notice.who.port + i);
    }
    return notices;
}

// The three lines shown at once of a kind: the text, or the text with
// each notice's port in it.
std::vector<std::string> Each(const std::string& text)
{
    return {text, text, text};
}
// Builds the lines for the first three notices that Many makes from the same port: with 3000 they
// name 3000, 3001 and 3002. The form above, without a port, serves the drops, whose line names no
// client.
std::vector<std::string> Each(const std::string& before, int port, const std::string& after)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i)
        lines.push_back(before + std::to_string(port + i) + after);
    return lines;
}

TEST(HostNotices, CoalesceWhatAStrangerCanCauseAndTellTheSecretsEndOnce)
{
    const HostNotice notSecure{Kind::Refused, Who(1000), RefusedBecause::NotSecureClient};
    const HostNotice tooMany{Kind::Refused, Who(2000), RefusedBecause::TooManyHandshakes};
    const HostNotice connected{Kind::Connected, Who(3000)};
    const HostNotice dropped{Kind::AuthenticationFailed, Who(4000)};
    const HostNotice spent{Kind::Refused, Who(5000), RefusedBecause::SecretSpent};
    // Three notices of a kind show at once and the rest are held for the summary: of five refusals
    // 5 - 3 = 2 are summed up, of six drops 6 - 3 = 3. The wrong secret is outside this rule, so
    // its five all show and the step at 1000 ms stays empty.
    const struct {
        const char* what;
        // In the case of the clients remembered, SPENT_TOLD clients ask, three lines show, and "13
        // more" holds only while SPENT_TOLD is 16. Asking again at 1000 ms adds neither a line nor
        // a count. Port 9999 then takes the place of the oldest, port 5000, which is told anew at
        // 2001 ms. A change of SPENT_TOLD needs a new number in that summary.
        std::vector<Step> steps;
    } cases[] = {
        {"refusals of one reason: three, then their sum when the second ends",
         {{0,
           Many(5, notSecure),
           {"* Refused 127.0.0.2:1000: not a secure client",
            "* Refused 127.0.0.2:1001: not a secure client",
            "* Refused 127.0.0.2:1002: not a secure client"}},
          {1000, {}, {"* Refused 2 more: not a secure client"}}}},
        {"each reason, connections and drops are kinds of their own",
         {{0, Many(4, notSecure), Each("* Refused 127.0.0.2:", 1000, ": not a secure client")},
          {0, Many(4, tooMany),
           Each("* Refused 127.0.0.2:", 2000, ": too many handshakes at once")},
          {0, Many(5, connected), Each("* Client 127.0.0.2:", 3000, " connected")},
          {0, Many(6, dropped), Each("* Dropped 1 messages that failed authentication")},
          {1000,
           {},
           {"* Refused 1 more: not a secure client",
            "* Refused 1 more: too many handshakes at once",
            "* 2 more clients connected in the last second",
            "* Dropped 3 messages that failed authentication"}}}},
        {"a summary due goes before the notice that comes after it",
         {{0, Many(4, connected), Each("* Client 127.0.0.2:", 3000, " connected")},
          {1500,
           {connected},
           {"* 1 more client connected in the last second", "* Client 127.0.0.2:3000 connected"}}}},
        {"a counted failure shows with its number, however many",
         {{0,
           Many(5, {Kind::Refused, Who(6000), RefusedBecause::WrongSecret, 4}),
           {"* Refused 127.0.0.2:6000: wrong secret (failed attempt 4 of 10)",
            "* Refused 127.0.0.2:6001: wrong secret (failed attempt 4 of 10)",
            "* Refused 127.0.0.2:6002: wrong secret (failed attempt 4 of 10)",
            "* Refused 127.0.0.2:6003: wrong secret (failed attempt 4 of 10)",
            "* Refused 127.0.0.2:6004: wrong secret (failed attempt 4 of 10)"}},
          {1000, {}, {}}}},
        {"the secret's end shows once to a client that keeps asking",
         {{0, {spent}, {"* Refused 127.0.0.2:5000: the secret is spent"}},
          {1000, {spent}, {}},
          {5000, {spent, spent}, {}},
          {5001,
           {{Kind::Refused, Who(5001), RefusedBecause::SecretSpent}},
           {"* Refused 127.0.0.2:5001: the secret is spent"}}}},
        {"beyond the clients remembered, the oldest is told again",
         {{0, Many(HostNotices::SPENT_TOLD, spent),
           Each("* Refused 127.0.0.2:", 5000, ": the secret is spent")},
          {1000, Many(HostNotices::SPENT_TOLD, spent), {"* Refused 13 more: the secret is spent"}},
          {2000,
           {{Kind::Refused, Who(9999), RefusedBecause::SecretSpent}},
           {"* Refused 127.0.0.2:9999: the secret is spent"}},
          {2001, {spent}, {"* Refused 127.0.0.2:5000: the secret is spent"}}}},
        {"a chat's start is never held",
         {{0,
           Many(5, {Kind::SecureChat, Who(7000)}),
           {"* Secure chat with 127.0.0.2:7000", "* Secure chat with 127.0.0.2:7001",
            "* Secure chat with 127.0.0.2:7002", "* Secure chat with 127.0.0.2:7003",
            "* Secure chat with 127.0.0.2:7004"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock is read once and each step is an offset from it, so no test sleeps through the
        // second that a summary waits for.
        const HostNotices::Clock::time_point start = HostNotices::Clock::now();
        // Each case gets its own HostNotices, since counts and remembered clients would otherwise
        // carry over from the case before.
        HostNotices notices;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.atMs);
            // A new list for each step, so that the comparison below sees the lines of this step
            // alone.
            std::vector<ShownLine> shown;
            Transport::News news(shown);
            const auto at = start + milliseconds(step.atMs);
            // SumUp has to run before Show: at 1500 ms the sum of the connections held since 0 ms
            // must come out ahead of the new one.
            notices.SumUp(at, news);
            for (const HostNotice& notice : step.notices)
                notices.Show(notice, at, news);
            std::vector<std::string> texts;
            for (const ShownLine& line : shown) {
                EXPECT_EQ(line.kind, LineKind::Notice) << line.text;
                texts.push_back(line.text);
            }
            EXPECT_EQ(texts, step.shown);
        }
        // Whatever was held has been summed up by the last step's second.
        EXPECT_FALSE(notices.Due());
    }
}

}  // namespace
