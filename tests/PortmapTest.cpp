// What the host shows of its router's forwarding, which addresses count as
// reachable, and the lease plan: the pure parts of --public.
#include <gtest/gtest.h>

#include "Plan.h"
#include "Reach.h"
#include "Texts.h"

namespace {

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(Reach, OnlyAddressesOfTheInternetCount)
{
    const struct {
        std::uint32_t ip;
        bool reachable;
    } cases[] = {
        // The documentation ranges stand for the internet in tests.
        {Ip(203, 0, 113, 7), true},
        {Ip(198, 51, 100, 1), true},
        {Ip(192, 0, 2, 255), true},
        {Ip(8, 8, 8, 8), true},
        // Private, each block at its edges.
        {Ip(10, 0, 0, 0), false},
        {Ip(10, 255, 255, 255), false},
        {Ip(11, 0, 0, 0), true},
        {Ip(172, 15, 255, 255), true},
        {Ip(172, 16, 0, 0), false},
        {Ip(172, 31, 255, 255), false},
        {Ip(172, 32, 0, 0), true},
        {Ip(192, 167, 255, 255), true},
        {Ip(192, 168, 1, 1), false},
        {Ip(192, 169, 0, 0), true},
        // Carrier-grade NAT's shared block, and just outside it.
        {Ip(100, 63, 255, 255), true},
        {Ip(100, 64, 0, 0), false},
        {Ip(100, 127, 255, 255), false},
        {Ip(100, 128, 0, 0), true},
        // Loopback, link-local, unspecified, multicast and broadcast.
        {Ip(127, 0, 0, 1), false},
        {Ip(169, 254, 3, 4), false},
        {Ip(169, 253, 255, 255), true},
        {Ip(0, 0, 0, 0), false},
        {Ip(239, 255, 255, 250), false},
        {Ip(255, 255, 255, 255), false},
        {Ip(223, 255, 255, 255), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        EXPECT_EQ(portmap::ReachableFromOutside(c.ip), c.reachable);
    }
}

using portmap::Line;
using portmap::Mapping;
using portmap::Via;

TEST(PortmapTexts, AMappingShowsTheExternalAddressAndPortItGot)
{
    const Line address{false, "Server public address is: 203.0.113.7:48161"};
    const Line plainWarning{
        true,
        "* Anyone on the internet can reach this host; plain mode is not encrypted "
        "(--secure is)"};
    const struct {
        Mapping mapping;
        bool plain;
        std::vector<Line> lines;
    } cases[] = {
        // A secure host: the address alone, even with another port than
        // the host's own (the router chose 48161).
        {{Via::Upnp, Ip(203, 0, 113, 7), 48161, 3600}, false, {address}},
        // A plain host is warned once, after the address.
        {{Via::NatPmp, Ip(203, 0, 113, 7), 48161, 1800}, true, {address, plainWarning}},
        // A lease for good says a crash leaves it.
        {{Via::Upnp, Ip(203, 0, 113, 7), 48161, 0},
         false,
         {address,
          {true,
           "* The router forwards the port for good: if this host crashes, the "
           "forwarding stays until the router is reset"}}},
        // An address nobody outside can reach is not given out, and a plain
        // host that nobody outside can reach is not warned.
        {{Via::NatPmp, Ip(100, 64, 9, 1), 5000, 3600},
         true,
         {{true,
           "* The router forwarded the port, but its address 100.64.9.1 cannot be "
           "reached from outside: a friend outside cannot reach this host"}}},
        {{Via::Upnp, Ip(192, 168, 0, 1), 5000, 3600},
         false,
         {{true,
           "* The router forwarded the port, but its address 192.168.0.1 cannot be "
           "reached from outside: a friend outside cannot reach this host"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapping.external);
        EXPECT_EQ(portmap::MappedLines(c.mapping, c.plain), c.lines);
    }
}

TEST(PortmapTexts, NoForwardingSaysWhy)
{
    EXPECT_EQ(portmap::NotForwardedLine({}).text,
              "* The router did not forward the port: no UPnP or NAT-PMP answer");
    EXPECT_EQ(portmap::NotForwardedLine({true, portmap::UpnpReason(606)}).text,
              "* The router did not forward the port: UPnP error 606, not authorized");
    EXPECT_EQ(portmap::NotForwardedLine({true, portmap::NatPmpReason(2)}).text,
              "* The router did not forward the port: NAT-PMP mapping not authorized");
    // A PCP-only router answers NAT-PMP with its version error.
    EXPECT_EQ(portmap::NatPmpReason(1), "NAT-PMP version not supported (a PCP-only router?)");
    // Codes without a text of their own still name the code.
    EXPECT_EQ(portmap::UpnpReason(714), "UPnP error 714");
    EXPECT_EQ(portmap::NatPmpReason(9), "NAT-PMP result 9");
    EXPECT_EQ(portmap::UpnpReason(-3), "no usable UPnP answer (-3)");
    EXPECT_EQ(portmap::NoPinholeLine(std::nullopt).text,
              "* The router offers no IPv6 pinhole: a friend outside cannot reach this host over "
              "IPv6");
    EXPECT_EQ(portmap::NoPinholeLine(std::string("UPnP error 606, not authorized")).text,
              "* The router did not open an IPv6 pinhole: UPnP error 606, not authorized");
}

TEST(PortmapPlan, ALeaseIsRenewedAtHalfItsLife)
{
    using namespace std::chrono;
    const portmap::Clock::time_point granted{hours(5)};
    EXPECT_EQ(portmap::RenewAt(granted, 3600), granted + minutes(30));
    EXPECT_EQ(portmap::RenewAt(granted, 7), granted + milliseconds(3500));
    // A lease of a second is renewed after a second, not at once.
    EXPECT_EQ(portmap::RenewAt(granted, 1), granted + seconds(1));
    // One for good is never renewed.
    EXPECT_EQ(portmap::RenewAt(granted, 0), std::nullopt);
}

TEST(PortmapPlan, AUpnpRefusalLeadsToTheNextRequest)
{
    using portmap::Next;
    const struct {
        int error;
        int version;
        bool permanentAsked;
        std::uint16_t port;
        int tries;
        Next next;
        std::uint16_t nextPort;
    } cases[] = {
        // 725: only leases for good, asked for once.
        {725, 1, false, 5000, 1, Next::Permanent, 5000},
        {725, 2, false, 5000, 1, Next::Permanent, 5000},
        {725, 1, true, 5000, 2, Next::GiveUp, 5000},
        // 718: another host has the port: IGDv1 tries the next one, IGDv2
        // lets the router pick.
        {718, 1, false, 5000, 1, Next::NextPort, 5001},
        {718, 1, true, 5003, 4, Next::NextPort, 5004},
        {718, 2, false, 5000, 1, Next::AnyPort, 5000},
        // ...a few times, and never past the last port.
        {718, 1, false, 5007, portmap::UPNP_TRIES, Next::GiveUp, 5007},
        {718, 1, false, 65535, 1, Next::GiveUp, 65535},
        // Anything else is the router's reason.
        {606, 1, false, 5000, 1, Next::GiveUp, 5000},
        {-3, 2, false, 5000, 1, Next::GiveUp, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + " IGDv" + std::to_string(c.version) + " try " +
                     std::to_string(c.tries));
        portmap::UpnpStep step =
            portmap::AfterRefusal(c.error, c.version, c.permanentAsked, c.port, c.tries);
        EXPECT_EQ(step.next, c.next);
        EXPECT_EQ(step.port, c.nextPort);
    }
}

TEST(PortmapPlan, TheReasonShownIsTheRoutersWhoAnswered)
{
    using portmap::Refusal;
    const Refusal none;
    const Refusal natpmp{true, portmap::NatPmpReason(1)};
    const Refusal upnp{true, portmap::UpnpReason(606)};
    const struct {
        Refusal natpmp;
        std::optional<Refusal> upnp;
        Refusal shown;
    } cases[] = {
        {none, std::nullopt, none},      // nobody answered: "no UPnP or NAT-PMP answer"
        {none, none, none},              // an IGD found, then silent
        {natpmp, std::nullopt, natpmp},  // a PCP-only router, no UPnP
        {none, upnp, upnp},
        {natpmp, upnp, upnp},  // UPnP was asked last, and refused
        {natpmp, none, natpmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.natpmp.reason + " / " + (c.upnp ? c.upnp->reason : "no IGD"));
        const Refusal shown = portmap::ShownRefusal(c.natpmp, c.upnp);
        EXPECT_EQ(shown.answered, c.shown.answered);
        EXPECT_EQ(shown.reason, c.shown.reason);
    }
}

}  // namespace
