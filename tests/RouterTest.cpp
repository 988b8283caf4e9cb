// A host with --public behind a home router (harness/HomeRouter.h): the
// router forwards its port while it runs, a friend on the internet chats
// with it through the router's address, the mapping is renewed and goes
// when the host ends, and without a router that answers the host says so
// and chats on its LAN. An IPv6 host's pinhole has no case here: the rig's
// LAN has no IPv6 (miniupnpd runs with -4).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "HomeRouter.h"
#include "HostProcess.h"
#include "Lines.h"
#include "Loopback.h"

namespace {

using harness::Count;
using harness::FreePort;
using harness::HOME_ADDRESS;
using harness::HomeRouter;
using harness::HostCommand;
using harness::HostProcess;
using harness::Millis;
using harness::NamespacePeer;
using harness::Nul;
using harness::ReplyWait;
using harness::ROUTER_WAN_ADDRESS;
using harness::RouterDaemon;
using harness::RunCommand;
using harness::RunsUnderWine;
using harness::StartupWait;
using harness::TCP;
using harness::UDP;

using Clock = std::chrono::steady_clock;

const std::string NO_ANSWER = "* The router did not forward the port: no UPnP or NAT-PMP answer\n";
const std::string PLAIN_WARNING =
    "* Anyone on the internet can reach this host; plain mode is not encrypted (--secure is)\n";
// The test-only lease length, in seconds, that the host asks the router for.
const std::string LEASE_SETTING = "CHAT_PUBLIC_LEASE";

// The router answers within milliseconds; the host gives it 2 s, and
// UPnP's discovery comes after NAT-PMP's tries.
Millis RouterWait()
{
    return StartupWait() + Millis(4000);
}

const char* Name(int protocol)
{
    return protocol == TCP ? "TCP" : "UDP";
}

const char* Name(RouterDaemon daemon)
{
    switch (daemon) {
        case RouterDaemon::UpnpAndNatPmp: return "UPnP and NAT-PMP";
        case RouterDaemon::NatPmpOnly: return "NAT-PMP only";
        case RouterDaemon::UpnpOnly: return "UPnP only";
        case RouterDaemon::None: return "no daemon";
    }
    return "?";
}

std::string PublicLine(std::uint16_t port)
{
    return "Server public address is: " + ROUTER_WAN_ADDRESS + ":" + std::to_string(port) + "\n";
}

// The plain host with --public in the home namespace, started without
// questions; extra words go before the program (an environment for it).
std::vector<std::string> PublicHost(const HomeRouter& rig, int protocol, std::uint16_t port,
                                    const std::vector<std::string>& environment = {})
{
    std::vector<std::string> words = environment;
    if (!words.empty())
        words.insert(words.begin(), "env");
    std::vector<std::string> host = HostCommand();
    words.insert(words.end(), host.begin(), host.end());
    words.insert(words.end(),
                 {protocol == UDP ? "--udp" : "--tcp", "--port", std::to_string(port), "--public"});
    return rig.InHome(words);
}

// Whether the condition holds within the limit, asked every 50 ms.
template <typename Condition>
bool Within(Millis limit, Condition condition)
{
    auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Millis(50));
    }
    return true;
}

// The peer says hello, the host shows it and answers, the peer gets the
// answer: a chat both ways. Over UDP the host answers whoever spoke last,
// so the peer speaks first either way.
::testing::AssertionResult Chats(HostProcess& host, NamespacePeer& peer, const std::string& address,
                                 std::uint16_t port)
{
    if (!peer.Connect(address, port, ReplyWait()))
        return ::testing::AssertionFailure() << "no connection to " << address << ":" << port;
    if (!peer.Send(Nul("hello through " + address)))
        return ::testing::AssertionFailure() << "the greeting did not go";
    if (!host.WaitFor("hello through " + address + "\n", ReplyWait()))
        return ::testing::AssertionFailure() << "the host did not show the greeting:\n"
                                             << host.Output();
    host.Write("hello back\n");
    if (!peer.WaitFor(Nul("hello back"), ReplyWait()))
        return ::testing::AssertionFailure() << "the answer did not come back";
    return ::testing::AssertionSuccess();
}

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::optional<std::string> why = HomeRouter::Unavailable())
            GTEST_SKIP() << "no home router in network namespaces here: " << *why;
    }
};

struct Forwarded {
    RouterDaemon daemon;
    int protocol;
    int endedBy;  // the signal that ends the host
};

void PrintTo(const Forwarded& through, std::ostream* out)
{
    *out << Name(through.daemon) << ", " << Name(through.protocol) << ", ended by "
         << (through.endedBy == SIGINT ? "SIGINT" : "SIGTERM");
}

class ThroughTheRouter : public RouterTest, public ::testing::WithParamInterface<Forwarded> {};

// Each way the router forwards, and each way the host ends: the address
// the host shows is the router's, a friend on the internet chats through
// it, and the forward is gone once the host has ended.
TEST_P(ThroughTheRouter, AFriendOutsideChatsAndTheForwardGoesWithTheHost)
{
    const Forwarded& through = GetParam();
    HomeRouter rig(through.daemon);
    ASSERT_TRUE(rig.Ready());
    std::uint16_t port = FreePort();
    auto started = Clock::now();
    HostProcess host(PublicHost(rig, through.protocol, port));
    ASSERT_TRUE(host.WaitFor(
        "Server IP is: " + HOME_ADDRESS + "\nServer port is: " + std::to_string(port) + "\n",
        StartupWait()))
        << host.Output();
    ASSERT_TRUE(host.WaitFor(PublicLine(port), RouterWait())) << host.Output() << "\nminiupnpd:\n"
                                                              << rig.DaemonLog();
    RecordProperty(
        "public_address_ms",
        static_cast<int>(std::chrono::duration_cast<Millis>(Clock::now() - started).count()));
    EXPECT_TRUE(host.WaitFor(PLAIN_WARNING, ReplyWait())) << host.Output();
    EXPECT_TRUE(rig.Forwards(through.protocol, port)) << "the router forwards:\n"
                                                      << testing::PrintToString(rig.Forwards());
    EXPECT_EQ(Count(host.Output(), "Server public address is: "), 1u) << host.Output();

    NamespacePeer friendOutside(rig.Internet(), through.protocol);
    EXPECT_TRUE(Chats(host, friendOutside, ROUTER_WAN_ADDRESS, port));

    // Windows has no SIGTERM: Wine ends a program on it at once, as
    // TerminateProcess would, with none of its code run; SIGINT reaches
    // the program as a Ctrl-C.
    kill(host.Pid(), RunsUnderWine() ? SIGINT : through.endedBy);
    std::optional<int> status = host.WaitExit(StartupWait());
    ASSERT_TRUE(status.has_value()) << host.Output();
    // The signal is raised again once the mapping is removed, so the host
    // ends as it would without --public. Wine reports its own status.
    if (!RunsUnderWine()) {
        EXPECT_EQ(*status, 128 + through.endedBy);
    }
    // It was removed before the host ended; the router's rule goes with it.
    EXPECT_TRUE(Within(Millis(1000), [&] { return !rig.Forwards(through.protocol, port); }))
        << testing::PrintToString(rig.Forwards()) << "\nhost:\n"
        << host.Output();
    EXPECT_EQ(Count(host.Output(), NO_ANSWER), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachWay, ThroughTheRouter,
                         ::testing::Values(Forwarded{RouterDaemon::UpnpOnly, TCP, SIGINT},
                                           Forwarded{RouterDaemon::UpnpOnly, UDP, SIGTERM},
                                           Forwarded{RouterDaemon::NatPmpOnly, TCP, SIGTERM},
                                           Forwarded{RouterDaemon::NatPmpOnly, UDP, SIGINT},
                                           Forwarded{RouterDaemon::UpnpAndNatPmp, TCP, SIGTERM}),
                         [](const ::testing::TestParamInfo<Forwarded>& info) {
                             std::string name =
                                 std::string(Name(info.param.daemon)) + "_" +
                                 Name(info.param.protocol) +
                                 (info.param.endedBy == SIGINT ? "_Interrupted" : "_Terminated");
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// No daemon on the router: one notice says so in the host's 2 s, no
// public address and no warning show, and a machine on the LAN chats.
TEST_F(RouterTest, WithoutAnAnswerTheHostSaysSoAndChatsOnTheLan)
{
    HomeRouter rig(RouterDaemon::None);
    ASSERT_TRUE(rig.Ready());
    for (int protocol : {TCP, UDP}) {
        SCOPED_TRACE(Name(protocol));
        std::uint16_t port = FreePort();
        HostProcess host(PublicHost(rig, protocol, port));
        ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
            << host.Output();
        ASSERT_TRUE(host.WaitFor(NO_ANSWER, RouterWait())) << host.Output();
        NamespacePeer onTheLan(rig.Router(), protocol);
        EXPECT_TRUE(Chats(host, onTheLan, HOME_ADDRESS, port));
        EXPECT_EQ(Count(host.Output(), NO_ANSWER), 1u) << host.Output();
        EXPECT_EQ(Count(host.Output(), "Server public address is: "), 0u) << host.Output();
        EXPECT_EQ(Count(host.Output(), PLAIN_WARNING), 0u) << host.Output();
    }
}

// The external port the host shows, once it shows one.
std::optional<std::uint16_t> ShownPublicPort(HostProcess& host)
{
    const std::string shown = "Server public address is: " + ROUTER_WAN_ADDRESS + ":";
    if (!host.WaitFor(shown, RouterWait()) || !host.WaitFor("\n", ReplyWait()))
        return std::nullopt;
    std::string line = host.Output().substr(host.Output().rfind(shown) + shown.size());
    return static_cast<std::uint16_t>(std::stoul(line.substr(0, line.find('\n'))));
}

// Whether the router forwards the external port of TCP to the address and
// port.
bool ForwardsTo(const HomeRouter& rig, std::uint16_t external, const std::string& address,
                std::uint16_t internal)
{
    for (const std::string& forward : rig.Forwards()) {
        if (forward.find(" 0x6 th dport " + std::to_string(external) + " dnat ip to " + address +
                         ":" + std::to_string(internal)) != std::string::npos)
            return true;
    }
    return false;
}

// Another program holds the host's port on the router: the router gives
// the host another external port, which it shows and a friend outside
// reaches it through, and the other forward stays as it was, while the
// host runs and after it has ended. Over NAT-PMP the other program is on
// the host's machine (NAT-PMP maps the asker's own ports) and forwards to
// another port of it; over UPnP it holds the port for a neighbour.
TEST_F(RouterTest, WhereItsPortIsTakenTheHostShowsTheOneItGot)
{
    const std::string neighbour = "198.51.100.3";
    for (RouterDaemon daemon : {RouterDaemon::NatPmpOnly, RouterDaemon::UpnpOnly}) {
        SCOPED_TRACE(Name(daemon));
        HomeRouter rig(daemon);
        ASSERT_TRUE(rig.Ready());
        std::uint16_t port = FreePort();
        std::string ports = std::to_string(port);
        bool natPmp = daemon == RouterDaemon::NatPmpOnly;
        std::string holder = natPmp ? HOME_ADDRESS : neighbour;
        std::uint16_t held = natPmp ? static_cast<std::uint16_t>(port + 1) : port;
        std::vector<std::string> take =
            natPmp ? std::vector<std::string>{"natpmpc", "-g",  harness::ROUTER_LAN_ADDRESS,
                                              "-a",      ports, std::to_string(held),
                                              "tcp",     "3600"}
                   : std::vector<std::string>{"upnpc",   "-i",  "-e",  "neighbour", "-a",
                                              neighbour, ports, ports, "TCP",       "3600"};
        ASSERT_TRUE(RunCommand(rig.InHome(take)));
        ASSERT_TRUE(ForwardsTo(rig, port, holder, held)) << testing::PrintToString(rig.Forwards());
        {
            HostProcess host(PublicHost(rig, TCP, port));
            std::optional<std::uint16_t> shown = ShownPublicPort(host);
            ASSERT_TRUE(shown.has_value()) << host.Output() << "\nminiupnpd:\n" << rig.DaemonLog();
            EXPECT_NE(*shown, port);
            EXPECT_TRUE(ForwardsTo(rig, *shown, HOME_ADDRESS, port))
                << testing::PrintToString(rig.Forwards());
            NamespacePeer friendOutside(rig.Internet(), TCP);
            EXPECT_TRUE(Chats(host, friendOutside, ROUTER_WAN_ADDRESS, *shown));
            kill(host.Pid(), SIGINT);
            ASSERT_TRUE(host.WaitExit(StartupWait()).has_value()) << host.Output();
            EXPECT_TRUE(Within(Millis(1000), [&] {
                return !ForwardsTo(rig, *shown, HOME_ADDRESS, port);
            })) << testing::PrintToString(rig.Forwards());
        }
        EXPECT_TRUE(ForwardsTo(rig, port, holder, held)) << testing::PrintToString(rig.Forwards());
    }
}

// With a lease of a few seconds the host renews it at half its life: the
// router's forward outlives several leases, each renewal moves its expiry
// on, and a friend still gets through at the end.
TEST_F(RouterTest, TheHostRenewsItsShortLeaseAndKeepsTheForward)
{
    constexpr long lease = 4;
    for (RouterDaemon daemon : {RouterDaemon::NatPmpOnly, RouterDaemon::UpnpOnly}) {
        SCOPED_TRACE(Name(daemon));
        HomeRouter rig(daemon);
        ASSERT_TRUE(rig.Ready());
        std::uint16_t port = FreePort();
        HostProcess host(PublicHost(rig, TCP, port, {LEASE_SETTING + "=" + std::to_string(lease)}));
        ASSERT_TRUE(host.WaitFor(PublicLine(port), StartupWait() + RouterWait())) << host.Output();
        std::optional<long> first = rig.LeaseExpiry(TCP, port);
        ASSERT_TRUE(first.has_value()) << rig.DaemonLog();
        // The lease asked is the one set, so that the router would drop
        // the forward without a renewal.
        ASSERT_LE(*first - std::time(nullptr), lease) << rig.DaemonLog();

        auto watched = Clock::now() + std::chrono::seconds(lease * 5 / 2);
        long latest = *first;
        while (Clock::now() < watched) {
            ASSERT_TRUE(rig.Forwards(TCP, port)) << "the forward lapsed:\n" << host.Output();
            latest = rig.LeaseExpiry(TCP, port).value_or(latest);
            std::this_thread::sleep_for(Millis(100));
        }
        EXPECT_GE(latest - *first, lease) << "renewed too seldom:\n" << rig.DaemonLog();
        NamespacePeer friendOutside(rig.Internet(), TCP);
        EXPECT_TRUE(Chats(host, friendOutside, ROUTER_WAN_ADDRESS, port));
    }
}

// The rig itself, with Debian's own clients of the daemon, so that a fault
// of the rig is not taken for one of the host: upnpc and natpmpc in the
// home namespace each get a forward that a friend outside connects
// through, and each forward goes when they remove it.
TEST_F(RouterTest, TheRigForwardsForDebiansClients)
{
    HomeRouter rig(RouterDaemon::UpnpAndNatPmp);
    ASSERT_TRUE(rig.Ready());
    std::uint16_t port = FreePort();
    std::string ports = std::to_string(port);
    int listener = harness::ListenIn(rig.Home(), HOME_ADDRESS, port);
    ASSERT_GE(listener, 0);
    struct Client {
        std::vector<std::string> add;
        std::vector<std::string> remove;
    };
    // upnpc takes an IGD whose external address is reserved for "not
    // connected", and uses it only when told to (-i).
    const std::vector<Client> clients = {
        {{"upnpc", "-i", "-e", "rig", "-a", HOME_ADDRESS, ports, ports, "TCP", "3600"},
         {"upnpc", "-i", "-d", ports, "TCP"}},
        {{"natpmpc", "-g", harness::ROUTER_LAN_ADDRESS, "-a", ports, ports, "tcp", "3600"},
         {"natpmpc", "-g", harness::ROUTER_LAN_ADDRESS, "-a", ports, ports, "tcp", "0"}},
    };
    for (const Client& client : clients) {
        SCOPED_TRACE(client.add.front());
        ASSERT_TRUE(RunCommand(rig.InHome(client.add))) << rig.DaemonLog();
        ASSERT_TRUE(rig.Forwards(TCP, port)) << rig.DaemonLog();
        NamespacePeer friendOutside(rig.Internet(), TCP);
        ASSERT_TRUE(friendOutside.Connect(ROUTER_WAN_ADDRESS, port, ReplyWait()));
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, static_cast<int>(ReplyWait().count())), 1);
        int accepted = accept(listener, nullptr, nullptr);
        EXPECT_GE(accepted, 0);
        if (accepted >= 0)
            close(accepted);
        ASSERT_TRUE(RunCommand(rig.InHome(client.remove)));
        EXPECT_TRUE(rig.Forwards().empty()) << testing::PrintToString(rig.Forwards());
    }
    close(listener);
}

}  // namespace
