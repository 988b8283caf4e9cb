#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "RateLimit.h"
#include "SecureTexts.h"
#include "Source.h"

namespace {

using namespace std::chrono_literals;
using secure::Clock;
using secure::RateLimit;
using Ip6 = std::array<std::uint8_t, 16>;

const Clock::time_point START(1000s);

// 10.x.y.z: source number n of many, all of them IPv4.
secure::Source Numbered(std::uint32_t n)
{
    secure::Endpoint at{{10, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                         static_cast<std::uint8_t>(n)},
                        4000};
    return secure::SourceOf(at);
}

// How many of tries are admitted at one instant.
int AdmittedOf(RateLimit& limit, const secure::Source& source, int tries, Clock::time_point at)
{
    int admitted = 0;
    for (int i = 0; i < tries; ++i)
        admitted += limit.Admit(source, at) ? 1 : 0;
    return admitted;
}

TEST(RateLimit, ABurstThenOneEachIntervalAndNeverMoreThanABurst)
{
    struct Case {
        const char* what;
        Clock::duration wait;  // after the first burst was spent
        int admitted;          // of ten tried then
    };
    for (const Case& c : {
             Case{"at once", 0ms, 0},
             Case{"short of an interval", RateLimit::INTERVAL - 1ms, 0},
             Case{"one interval", RateLimit::INTERVAL, 1},
             Case{"three intervals and a bit", 3 * RateLimit::INTERVAL + 10ms, 3},
             Case{"a full bucket's worth", RateLimit::BURST * RateLimit::INTERVAL, 5},
             Case{"an hour", 1h, 5},
         }) {
        SCOPED_TRACE(c.what);
        RateLimit limit;
        const secure::Source source = Numbered(1);
        EXPECT_EQ(AdmittedOf(limit, source, 10, START), RateLimit::BURST);
        EXPECT_EQ(AdmittedOf(limit, source, 10, START + c.wait), c.admitted);
    }
}

TEST(RateLimit, ASteadySenderGetsTwentyASecond)
{
    RateLimit limit;
    const secure::Source source = Numbered(1);
    int admitted = 0;
    // A try every millisecond for ten seconds.
    for (int ms = 0; ms < 10000; ++ms)
        admitted += limit.Admit(source, START + std::chrono::milliseconds(ms)) ? 1 : 0;
    EXPECT_EQ(admitted, RateLimit::BURST - 1 + 10 * 20);
}

// A source that has spent its bucket holds back nobody else: not an
// address next to it, not one that differs only in its port.
TEST(RateLimit, EachSourceHasItsOwnBucket)
{
    RateLimit limit;
    secure::Endpoint flooder{{127, 0, 0, 2}, 5000};
    EXPECT_EQ(AdmittedOf(limit, secure::SourceOf(flooder), 100, START), RateLimit::BURST);
    flooder.port = 5001;
    EXPECT_FALSE(limit.Admit(secure::SourceOf(flooder), START));
    const secure::Endpoint client{{127, 0, 0, 1}, 5000};
    EXPECT_EQ(AdmittedOf(limit, secure::SourceOf(client), 100, START), RateLimit::BURST);
}

// The limiter counts sources as the endpoint does: an IPv4 address, or an
// IPv6 /64 whatever its other half, its zone and its port.
TEST(RateLimit, SourcesAreThoseOfTheEndpoint)
{
    const Ip6 a{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    const Ip6 sameNet{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0xde, 0xad, 0, 0, 0, 0, 0, 9};
    const Ip6 nextNet{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1};
    const Ip6 lookalike{127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<sock::Address> addresses = {
        sock::Address::IPv6(a, 1),          sock::Address::IPv6(sameNet, 2, 3),
        sock::Address::IPv6(nextNet, 1),    sock::Address::IPv6(lookalike, 1),
        sock::Address::IPv4(0x0100007f, 1), sock::Address::IPv4(0x0100007f, 2),
        sock::Address::IPv4(0x0200007f, 1),
    };
    for (const sock::Address& x : addresses)
        for (const sock::Address& y : addresses) {
            SCOPED_TRACE(sock::FormatEndpoint(x) + " and " + sock::FormatEndpoint(y));
            const bool same = sock::SourceOf(x) == sock::SourceOf(y);
            EXPECT_EQ(secure::SourceOf(ToEndpoint(x)) == secure::SourceOf(ToEndpoint(y)), same);
            // And the limiter itself: x's spent bucket is y's exactly when
            // they are one source.
            RateLimit limit;
            AdmittedOf(limit, secure::SourceOf(ToEndpoint(x)), RateLimit::BURST, START);
            EXPECT_EQ(limit.Admit(secure::SourceOf(ToEndpoint(y)), START), !same);
        }
}

// The table is bounded. Buckets full again go first when room is needed;
// while every source has spent some, the one nearest full gives way, and
// a source that has spent its all keeps its place.
TEST(RateLimit, TheTableIsBoundedAndGivesUpWhatCostsLeast)
{
    RateLimit limit;
    const secure::Source spent = Numbered(0);
    AdmittedOf(limit, spent, RateLimit::BURST, START);
    // The others one answer each, the later ones a little later: the
    // first of them is nearest full.
    for (std::uint32_t n = 1; n < RateLimit::SOURCES; ++n)
        ASSERT_TRUE(limit.Admit(Numbered(n), START + std::chrono::microseconds(n)));
    ASSERT_EQ(limit.Sources(), RateLimit::SOURCES);

    const Clock::time_point later = START + 1ms;
    EXPECT_EQ(AdmittedOf(limit, Numbered(RateLimit::SOURCES), 10, later), RateLimit::BURST);
    EXPECT_EQ(limit.Sources(), RateLimit::SOURCES);
    EXPECT_FALSE(limit.Admit(spent, later));
    // Source 1 gave its place: it starts again with a whole bucket, and
    // another gives way to it.
    EXPECT_EQ(AdmittedOf(limit, Numbered(1), 10, later), RateLimit::BURST);
    EXPECT_EQ(AdmittedOf(limit, Numbered(3), 10, later), RateLimit::BURST - 1);

    // Once every bucket is full again, a newcomer clears them all.
    const Clock::time_point refilled = later + RateLimit::BURST * RateLimit::INTERVAL;
    EXPECT_TRUE(limit.Admit(Numbered(RateLimit::SOURCES + 1), refilled));
    EXPECT_EQ(limit.Sources(), 1u);
}

// Nothing caps all sources together: each of many, more than the table
// holds, gets its whole burst at the same instant.
TEST(RateLimit, ThereIsNoCapOnAllSourcesTogether)
{
    RateLimit limit;
    const std::uint32_t sources = 3 * RateLimit::SOURCES;
    int admitted = 0;
    for (std::uint32_t n = 0; n < sources; ++n)
        admitted += AdmittedOf(limit, Numbered(n), RateLimit::BURST + 1, START);
    EXPECT_EQ(admitted, static_cast<int>(sources) * RateLimit::BURST);
    EXPECT_LE(limit.Sources(), RateLimit::SOURCES);
}

}  // namespace
