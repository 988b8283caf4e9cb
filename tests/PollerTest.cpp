// The wait over as many sockets as the endpoint registers: each reports
// only its own readiness, whichever place it has among them.
#include <gtest/gtest.h>

#include <vector>

#include "Loopback.h"
#include "Socket.h"
#include "Wait.h"

namespace {

constexpr std::uint32_t LOOPBACK = 0x7F000001;

// A datagram socket bound to loopback, or INVALID_HANDLE.
sock::Handle BoundDatagramSocket(std::uint16_t& port)
{
    sock::Handle socket = sock::INVALID_HANDLE;
    if (sock::Open(sock::Type::Datagram, socket) != 0)
        return sock::INVALID_HANDLE;
    // Another test may take a free port first: another one is drawn.
    for (int attempt = 0; attempt < 20; ++attempt) {
        port = harness::FreePort();
        sock::Address at{sock::HostToNetwork32(LOOPBACK), sock::HostToNetwork16(port)};
        if (sock::Bind(socket, at) == 0)
            return socket;
    }
    sock::Close(socket);
    return sock::INVALID_HANDLE;
}

TEST(Poller, EachOfManySocketsReportsOnlyItsOwnReadiness)
{
    ASSERT_EQ(sock::Startup(), 0);
    {
        platform::Poller poller;
        // More sockets than the loop's own two, as a host keeping several
        // handshakes beside its listener has.
        constexpr int COUNT = 12;
        std::vector<sock::Handle> sockets;
        std::vector<std::uint16_t> ports;
        platform::Waiting waiting;
        for (int i = 0; i < COUNT; ++i) {
            std::uint16_t port = 0;
            sock::Handle socket = BoundDatagramSocket(port);
            ASSERT_NE(socket, sock::INVALID_HANDLE) << i;
            sockets.push_back(socket);
            ports.push_back(port);
            ASSERT_EQ(poller.Opened(socket), 0) << i;
            ASSERT_TRUE(waiting.sockets.Add(socket, platform::READ));
        }
        waiting.timeoutMs = 0;
        EXPECT_EQ(poller.Wait(waiting).sockets.Size(), 0u);

        harness::UdpPeer peer;
        // The first socket, the last, and one between.
        for (int target : {0, COUNT - 1, 7}) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(peer.SendTo(ports[static_cast<std::size_t>(target)], harness::Nul("hi")));
            waiting.timeoutMs = 5000;
            platform::Ready ready = poller.Wait(waiting);
            ASSERT_EQ(ready.sockets.Size(), 1u);
            EXPECT_EQ(ready.sockets[0].socket, sockets[static_cast<std::size_t>(target)]);
            EXPECT_EQ(ready.sockets[0].events, static_cast<unsigned>(platform::READ));
            char buffer[16];
            int received = 0;
            sock::Address from;
            ASSERT_EQ(sock::ReceiveFrom(sockets[static_cast<std::size_t>(target)], buffer,
                                        sizeof buffer, from, received),
                      0);
            EXPECT_EQ(received, 3);
        }
        for (sock::Handle socket : sockets) {
            poller.Closing(socket);
            sock::Close(socket);
        }
    }
    sock::Cleanup();
}

TEST(Poller, AWaitTakesEachSocketOnceAndNoMoreThanWindowsCanWaitOn)
{
    platform::SocketEvents events;
    ASSERT_TRUE(events.Add(5, platform::READ));
    ASSERT_TRUE(events.Add(5, platform::WRITE));
    EXPECT_TRUE(events.Add(sock::INVALID_HANDLE, platform::READ));
    EXPECT_EQ(events.Size(), 1u);
    EXPECT_EQ(events.Of(5), static_cast<unsigned>(platform::READ | platform::WRITE));
    for (sock::Handle socket = 6; events.Size() < platform::SOCKETS_MAX; ++socket)
        ASSERT_TRUE(events.Add(socket, platform::READ));
    EXPECT_FALSE(events.Add(1000, platform::READ));
    EXPECT_EQ(events.Of(1000), 0u);
}

}  // namespace
