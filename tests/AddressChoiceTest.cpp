#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AddressChoice.h"
#include "Startup.h"

namespace {

using Ip6 = std::array<std::uint8_t, 16>;

const Ip6 GLOBAL_A{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const Ip6 GLOBAL_B{0x3f, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};  // still 2000::/3
const Ip6 UNIQUE_LOCAL{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const Ip6 UNIQUE_LOCAL_FC{0xfc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
const Ip6 LOOPBACK{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Ip6 LINK_LOCAL{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Ip6 MULTICAST{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Ip6 MAPPED{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 5};
const Ip6 SITE_LOCAL{0xfe, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};   // long deprecated
const Ip6 OUTSIDE_GLOBAL{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // 4000::/3

sock::InterfaceAddress6 Usable(const Ip6& ip)
{
    return {ip, false, false};
}

sock::InterfaceAddress6 Temporary(const Ip6& ip)
{
    return {ip, true, false};
}

sock::InterfaceAddress6 Deprecated(const Ip6& ip)
{
    return {ip, false, true};
}

TEST(ChooseHostIPv6, PrefersGlobalToUniqueLocalAndSkipsWhatNoPeerCanUse)
{
    const struct {
        const char* what;
        std::vector<sock::InterfaceAddress6> addresses;
        std::optional<Ip6> chosen;
    } cases[] = {
        {"nothing", {}, std::nullopt},
        {"loopback and link-local only", {Usable(LOOPBACK), Usable(LINK_LOCAL)}, std::nullopt},
        {"multicast, IPv4 in IPv6 form, site-local, outside 2000::/3",
         {Usable(MULTICAST), Usable(MAPPED), Usable(SITE_LOCAL), Usable(OUTSIDE_GLOBAL)},
         std::nullopt},
        {"unique local alone", {Usable(LOOPBACK), Usable(UNIQUE_LOCAL)}, UNIQUE_LOCAL},
        {"fc00::/8 is unique local too", {Usable(UNIQUE_LOCAL_FC)}, UNIQUE_LOCAL_FC},
        {"global after unique local", {Usable(UNIQUE_LOCAL), Usable(GLOBAL_A)}, GLOBAL_A},
        {"global before unique local", {Usable(GLOBAL_A), Usable(UNIQUE_LOCAL)}, GLOBAL_A},
        {"the first of two globals", {Usable(GLOBAL_B), Usable(GLOBAL_A)}, GLOBAL_B},
        {"a temporary global yields to a unique local",
         {Temporary(GLOBAL_A), Usable(UNIQUE_LOCAL)},
         UNIQUE_LOCAL},
        {"a deprecated global yields to a stable one",
         {Deprecated(GLOBAL_A), Usable(GLOBAL_B)},
         GLOBAL_B},
        {"temporary and deprecated only",
         {Temporary(GLOBAL_A), Deprecated(UNIQUE_LOCAL)},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseHostIPv6(c.addresses), c.chosen) << c.what;
}

sock::Address V4(std::uint8_t last)
{
    const std::uint8_t bytes[4] = {192, 0, 2, last};
    std::uint32_t ip;
    std::memcpy(&ip, bytes, sizeof ip);
    return sock::Address::IPv4(ip, sock::HostToNetwork16(5000));
}

sock::Address V6(const Ip6& ip)
{
    return sock::Address::IPv6(ip, sock::HostToNetwork16(5000));
}

TEST(ConnectOrder, TcpTriesEveryAddressInTheResolversOrderUdpTakesOne)
{
    using List = std::vector<sock::Address>;
    const struct {
        const char* what;
        Protocol protocol;
        List found;
        List order;
    } cases[] = {
        {"tcp, as found",
         Protocol::Tcp,
         {V6(LOOPBACK), V4(1), V4(2)},
         {V6(LOOPBACK), V4(1), V4(2)}},
        {"udp, the first IPv4 after IPv6", Protocol::Udp, {V6(LOOPBACK), V4(1), V4(2)}, {V4(1)}},
        {"udp, IPv6 alone", Protocol::Udp, {V6(GLOBAL_A), V6(LOOPBACK)}, {V6(GLOBAL_A)}},
        {"udp, IPv4 first", Protocol::Udp, {V4(2), V6(LOOPBACK)}, {V4(2)}},
        {"nothing found", Protocol::Udp, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectOrder(c.found, c.protocol), c.order) << c.what;
}

TEST(HostAddressLines, NameWhatTheHostTakesAndWhatPeersCanReach)
{
    const std::optional<sock::Address> none;
    const sock::Address lan = V4(2);
    const sock::Address loopback4 = sock::Address::IPv4(sock::HostToNetwork32(0x7F000001), 0);
    const sock::Address global = V6(GLOBAL_A);
    const std::string ipv4Line = "Server IP is: 192.0.2.2\n";
    const std::string ipv6Line = "Server IPv6 is: 2001:db8::2\n";
    const struct {
        const char* what;
        std::optional<sock::Address> ipv4;
        std::optional<sock::Address> ipv6;
        Families takes;
        std::string lines;
    } cases[] = {
        {"both families", lan, global, Families::Both, ipv4Line + ipv6Line},
        {"no usable IPv6 address", lan, none, Families::Both, ipv4Line},
        {"IPv4 alone, by -4 or for want of IPv6", lan, global, Families::IPv4, ipv4Line},
        {"-6", lan, global, Families::IPv6, ipv6Line},
        {"-6 without a usable address", lan, none, Families::IPv6, "Server IPv6 is: (unknown)\n"},
        {"IPv4 loopback only", loopback4, global, Families::Both, ipv6Line},
        {"IPv4 loopback and no usable IPv6", loopback4, none, Families::Both,
         "Server IP is: 127.0.0.1\n"},
        {"no IPv4 address found", none, global, Families::Both, ipv6Line},
        {"nothing found", none, none, Families::Both, "Server IP is: (unknown)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostAddressLines(c.ipv4, c.ipv6, c.takes), c.lines) << c.what;
}

}  // namespace
