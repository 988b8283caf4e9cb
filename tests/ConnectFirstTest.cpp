// A client's way through a host's addresses: the first that connects is
// taken, and when none does, the last one's failure is the one shown.
#include <gtest/gtest.h>

#include <vector>

#include "Loopback.h"
#include "Startup.h"

namespace {

using harness::FreePort;
using harness::ReplyWait;
using harness::TcpListener;

sock::Address At(std::uint16_t port)
{
    return sock::Address::IPv4(sock::HostToNetwork32(0x7F000001), sock::HostToNetwork16(port));
}

struct Addresses {
    std::uint16_t listening = FreePort();
    TcpListener host{listening};
    sock::Address open = At(listening);
    sock::Address closed = At(FreePort());
    // Refused at once, before any packet: port 0.
    sock::Address nowhere = At(0);
};

int Wait()
{
    return static_cast<int>(ReplyWait().count());
}

TEST(ConnectFirst, TakesTheFirstAddressThatConnects)
{
    Addresses a;
    ASSERT_TRUE(a.host.Listening());
    for (const std::vector<sock::Address>& order : {std::vector<sock::Address>{a.closed, a.open},
                                                    {a.nowhere, a.closed, a.open},
                                                    {a.open, a.closed}}) {
        Net client;
        ASSERT_EQ(ConnectFirst(client, Protocol::Tcp, order), 0);
        EXPECT_EQ(client.Remote(), a.open);
        EXPECT_EQ(client.AwaitConnect(Wait()), 0);
        EXPECT_EQ(client.State(), NetState::TcpConnected);
        // Taken, so that the listener's queue has room for the next.
        harness::TcpPeer taken;
        EXPECT_TRUE(a.host.Accept(taken, ReplyWait()));
    }
}

TEST(ConnectFirst, WhenNoneConnectsTheLastOnesFailureIsTheOneLeft)
{
    Addresses a;
    {
        // The last one is left to connect in the chat's loop, which then
        // reports how it failed.
        Net client;
        ASSERT_EQ(ConnectFirst(client, Protocol::Tcp, {a.nowhere, a.closed}), 0);
        EXPECT_EQ(client.AwaitConnect(Wait()), MakeStatus(10061, NetErrorKind::Connect));
    }
    {
        Net client;
        EXPECT_EQ(ConnectFirst(client, Protocol::Tcp, {a.closed, a.nowhere}),
                  MakeStatus(10049, NetErrorKind::Connect));
        EXPECT_FALSE(client.IsOpen());
    }
}

}  // namespace
