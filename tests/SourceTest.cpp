/*
 * Checks which addresses SourceOf treats as one source: the port is left out for IPv4, only the
 * first 64 bits count for IPv6, and the two families stay apart. Results are compared only with
 * each other, so the tests do not depend on how a source is stored.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "Source.h"

namespace {

using Ip6 = std::array<std::uint8_t, 16>;

sock::Address V6(const Ip6& ip, std::uint16_t port = 0, std::uint32_t scope = 0)
{
    return sock::Address::IPv6(ip, port, scope);
}

// 127.0.0.x in network byte order.
sock::Address V4(std::uint8_t last, std::uint16_t port)
{
    // On a little-endian machine the lowest byte comes first in memory: last = 2 gives 0x0200007F,
    // stored as 7F 00 00 02.
    const std::uint32_t bits = 127u | (static_cast<std::uint32_t>(last) << 24);
    return sock::Address::IPv4(bits, port);
}

TEST(Source, OneIPv4AddressIsOneSourceWhateverItsPort)
{
    EXPECT_EQ(sock::SourceOf(V4(1, 1000)), sock::SourceOf(V4(1, 2000)));
    EXPECT_NE(sock::SourceOf(V4(1, 1000)), sock::SourceOf(V4(2, 1000)));
}

TEST(Source, OneIPv6Slash64IsOneSource)
{
    const Ip6 a{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    const Ip6 sameNet{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0xde, 0xad, 0, 0, 0, 0, 0, 9};
    const Ip6 nextNet{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1};
    // Port and scope differ here as well as the last eight bytes, so none of them may enter the
    // source.
    EXPECT_EQ(sock::SourceOf(V6(a, 1)), sock::SourceOf(V6(sameNet, 2, 3)));
    EXPECT_NE(sock::SourceOf(V6(a)), sock::SourceOf(V6(nextNet)));
}

// An IPv4 address and an IPv6 /64 whose first bytes look alike are still
// two sources.
TEST(Source, TheFamilyTellsSourcesApart)
{
    const Ip6 lookalike{127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_NE(sock::SourceOf(V4(1, 0)), sock::SourceOf(V6(lookalike)));
}

}  // namespace
