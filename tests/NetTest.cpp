#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Net.h"
#include "Loopback.h"

namespace {

using harness::FreePort;
using harness::Millis;
using harness::TcpPeer;
using harness::UdpPeer;

struct Received {
    NetStatus status = 0;
    std::string bytes;
    char peerText[ADDRESS_TEXT_SIZE] = "untouched";
    std::uint16_t peerPort = 7;
};

// One poll, as the host's loop makes it; got brings the peer text and port
// the call may leave as they were.
Received ReceiveOnce(Net& net, Received got = {}, int capacity = MESSAGE_BUFFER_SIZE)
{
    char buffer[1024];
    std::int32_t count = capacity;
    got.status = net.Receive(buffer, count, got.peerText, got.peerPort);
    got.bytes.assign(buffer, static_cast<std::size_t>(count));
    return got;
}

// Polls until bytes or an error come.
Received ReceiveSoon(Net& net, int capacity = MESSAGE_BUFFER_SIZE)
{
    Received got;
    for (int poll = 0; poll < 200; ++poll) {
        got = ReceiveOnce(net, got, capacity);
        if (got.status != 0 || !got.bytes.empty())
            break;
        std::this_thread::sleep_for(Millis(5));
    }
    return got;
}

NetStatus OpenHost(Net& net, std::uint16_t port, int protocol)
{
    NetStatus status = net.Open(port, protocol);
    return status ? status : net.BindHost();
}

// A non-blocking datagram socket reports "would block" when empty; a stream
// socket with no connection reports "not connected".
int FirstReceiveError(const Net& net)
{
    char buffer[16];
    sock::Address from;
    int received = 0;
    return sock::ReceiveFrom(net.Handle(), buffer, sizeof buffer, from, received);
}

TEST(NetOpen, MakesANonBlockingSocketOfTheChosenKind)
{
    const struct {
        int protocol;
        NetState state;
        int emptyReceive;
    } cases[] = {
        {PROTOCOL_UDP, NetState::Udp, WsaError::WouldBlock},
        {PROTOCOL_TCP, NetState::TcpWaiting, WsaError::NotConnected},
    };
    for (const auto& c : cases) {
        Net net;
        ASSERT_EQ(net.Open(FreePort(), c.protocol), 0);
        EXPECT_EQ(net.State(), c.state);
        EXPECT_TRUE(net.IsOpen());
        EXPECT_FALSE(net.IsReady());
        EXPECT_EQ(net.Role(), NetRole::None);
        EXPECT_EQ(FirstReceiveError(net), c.emptyReceive) << "protocol " << c.protocol;
    }
}

TEST(NetOpen, RefusesAnUnknownProtocolWithoutASocket)
{
    int starts = sock::StartupCount();
    Net net;
    EXPECT_EQ(net.Open(FreePort(), 7), 2);
    EXPECT_EQ(net.State(), NetState::Closed);
    EXPECT_EQ(net.Handle(), sock::INVALID_HANDLE);
    EXPECT_FALSE(net.IsOpen());
    EXPECT_EQ(sock::StartupCount(), starts);
}

TEST(NetOpen, ReopeningClosesFirstSoTheLibraryStartsOnce)
{
    int starts = sock::StartupCount();
    {
        Net net;
        ASSERT_EQ(OpenHost(net, FreePort(), PROTOCOL_UDP), 0);
        ASSERT_EQ(OpenHost(net, FreePort(), PROTOCOL_TCP), 0);
        EXPECT_EQ(sock::StartupCount(), starts + 1);
        EXPECT_EQ(net.State(), NetState::TcpWaiting);
    }
    EXPECT_EQ(sock::StartupCount(), starts);
}

TEST(NetBindHost, PortHeldByAnotherEndpointIsAddressInUse)
{
    for (int protocol : {PROTOCOL_UDP, PROTOCOL_TCP}) {
        std::uint16_t port = FreePort();
        Net first;
        ASSERT_EQ(OpenHost(first, port, protocol), 0);
        if (protocol == PROTOCOL_TCP) {
            ASSERT_EQ(ReceiveOnce(first).status, 0);  // now listening
        }
        Net second;
        ASSERT_EQ(second.Open(port, protocol), 0);
        NetStatus status = second.BindHost();
        EXPECT_EQ(status, MakeStatus(10048, NetErrorKind::Bind)) << "protocol " << protocol;
        EXPECT_EQ(DescribeError(status), "Bind failed: Address is already in use");
        EXPECT_FALSE(second.IsReady());
        EXPECT_EQ(second.Role(), NetRole::None);
    }
}

TEST(NetClose, KeepsTheRoleAndReleasesTheLibrary)
{
    int starts = sock::StartupCount();
    Net net;
    ASSERT_EQ(OpenHost(net, FreePort(), PROTOCOL_UDP), 0);
    EXPECT_TRUE(net.IsReady());
    net.Close();
    EXPECT_EQ(net.State(), NetState::Closed);
    EXPECT_FALSE(net.IsOpen());
    EXPECT_FALSE(net.IsReady());
    EXPECT_EQ(net.Role(), NetRole::Host);
    EXPECT_EQ(sock::StartupCount(), starts);
}

TEST(NetClose, SecondCloseLeavesAReusedHandleAlone)
{
    sock::Handle other = sock::INVALID_HANDLE;
    {
        Net net;
        ASSERT_EQ(net.Open(FreePort(), PROTOCOL_UDP), 0);
        net.Close();
        // Likely to get the number the endpoint had.
        ASSERT_EQ(sock::Open(sock::Type::Datagram, other), 0);
        ASSERT_EQ(sock::SetNonBlocking(other), 0);
        net.Close();
    }  // and the destructor closes once more
    char buffer[16];
    sock::Address from;
    int received = 0;
    EXPECT_EQ(sock::ReceiveFrom(other, buffer, sizeof buffer, from, received),
              WsaError::WouldBlock);
    sock::Close(other);
}

TEST(FormatDotted, WritesEachOctetInDecimal)
{
    for (const char* dotted : {"0.0.0.0", "127.0.0.1", "10.20.30.40", "255.255.255.255",
                               "192.168.100.9", "1.10.100.200"}) {
        char text[ADDRESS_TEXT_SIZE] = "garbage";
        sock::FormatDotted(sock::ParseDotted(dotted), text);
        EXPECT_STREQ(text, dotted);
    }
}

TEST(GetHostAddress, GivesADottedAddressOtherThanLoopbackWhenThereIsOne)
{
    Net net;
    ASSERT_EQ(net.Open(FreePort(), PROTOCOL_UDP), 0);
    char text[ADDRESS_TEXT_SIZE] = "";
    ASSERT_EQ(GetHostAddress(text), 0);
    ASSERT_LE(std::strlen(text), 15u);
    std::uint32_t ip = sock::ParseDotted(text);
    EXPECT_NE(ip, 0xFFFFFFFFu) << text;

    std::vector<std::uint32_t> interfaces;
    sock::InterfaceIPv4(interfaces);
    bool reachable = false;
    for (std::uint32_t address : interfaces)
        reachable |= reinterpret_cast<const unsigned char*>(&address)[0] != 127;
    if (reachable) {
        EXPECT_NE(std::string(text).rfind("127.", 0), 0u) << text;
    }
}

TEST(NetReceive, BeforeBindingReturnsNothing)
{
    Net net;
    ASSERT_EQ(net.Open(FreePort(), PROTOCOL_UDP), 0);
    Received got = ReceiveOnce(net);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.bytes.empty());
}

class UdpHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OpenHost(net, port, PROTOCOL_UDP), 0); }

    std::uint16_t port = FreePort();
    Net net;
};

TEST_F(UdpHost, NothingWaitingIsSuccessWithNoBytes)
{
    Received got = ReceiveOnce(net);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_STREQ(got.peerText, "untouched");
}

TEST_F(UdpHost, DatagramComesWithItsSender)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(port, std::string("abc", 4)));
    Received got = ReceiveSoon(net);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes, std::string("abc", 4));
    EXPECT_STREQ(got.peerText, "127.0.0.1");
    EXPECT_EQ(got.peerPort, sock::HostToNetwork16(peer.Port()));
}

TEST_F(UdpHost, EachDatagramNamesItsOwnSender)
{
    UdpPeer first;
    UdpPeer second;
    for (UdpPeer* peer : {&first, &second, &first}) {
        ASSERT_TRUE(peer->SendTo(port, "hello"));
        Received got = ReceiveSoon(net);
        EXPECT_EQ(got.bytes, "hello");
        EXPECT_EQ(got.peerPort, sock::HostToNetwork16(peer->Port()));
    }
}

TEST_F(UdpHost, EmptyDatagramLeavesThePeerAsItWas)
{
    UdpPeer peer;
    // Loopback queues the datagram before the send returns.
    ASSERT_TRUE(peer.SendTo(port, ""));
    Received before;
    std::strcpy(before.peerText, "9.9.9.9");
    Received got = ReceiveOnce(net, before);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_STREQ(got.peerText, "9.9.9.9");
    EXPECT_EQ(got.peerPort, 7);
    // It was taken off the queue: the next receive has the next datagram.
    ASSERT_TRUE(peer.SendTo(port, "after"));
    got = ReceiveOnce(net, got);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes, "after");
}

TEST_F(UdpHost, DatagramLargerThanTheBufferIsMessageTooBig)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(port, std::string(300, 'x')));
    Received got = ReceiveSoon(net, 256);
    EXPECT_EQ(got.status, MakeStatus(10040, NetErrorKind::General));
    EXPECT_TRUE(got.bytes.empty());
}

TEST_F(UdpHost, SendGoesToTheNamedPeerAsOneDatagram)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(port, "x"));
    Received got = ReceiveSoon(net);
    ASSERT_EQ(got.status, 0);
    std::uint16_t peerPort = got.peerPort;
    std::int32_t count = 3;
    EXPECT_EQ(net.Send("hi", count, got.peerText, peerPort), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(peerPort, got.peerPort);
    EXPECT_EQ(peer.Receive(Millis(1000)), std::string("hi", 3));
}

TEST_F(UdpHost, SendBeforeAnyPeerFailsCleanly)
{
    std::int32_t count = 3;
    NetStatus status = net.Send("hi", count, "0.0.0.0", 0);
    EXPECT_EQ(status, MakeStatus(10049, NetErrorKind::General));
    EXPECT_EQ(count, 0);
}

class TcpHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OpenHost(net, port, PROTOCOL_TCP), 0); }

    // One poll: listens, and accepts and reads when a client is there.
    Received Poll() { return ReceiveOnce(net); }

    // Connects a client and lets the host accept it.
    void Connect(TcpPeer& client, std::string_view first)
    {
        ASSERT_EQ(Poll().status, 0);
        ASSERT_TRUE(client.Connect(port, Millis(2000)));
        ASSERT_TRUE(client.Send(first));
        Received got = ReceiveSoon(net);
        ASSERT_EQ(got.status, 0);
        ASSERT_EQ(got.bytes, first);
        ASSERT_EQ(net.State(), NetState::TcpConnected);
    }

    std::uint16_t port = FreePort();
    Net net;
};

TEST_F(TcpHost, WaitsWithoutBlockingWhileNoClientComes)
{
    for (int i = 0; i < 3; ++i) {
        Received got = Poll();
        EXPECT_EQ(got.status, 0);
        EXPECT_TRUE(got.bytes.empty());
        EXPECT_EQ(net.State(), NetState::TcpWaiting);
    }
}

TEST_F(TcpHost, ThePollThatAcceptsAlsoReads)
{
    ASSERT_EQ(Poll().status, 0);
    TcpPeer client;
    ASSERT_TRUE(client.Connect(port, Millis(2000)));
    ASSERT_TRUE(client.Send(std::string("hi", 3)));
    std::this_thread::sleep_for(Millis(50));
    Received got = Poll();
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes, std::string("hi", 3));
    EXPECT_EQ(net.State(), NetState::TcpConnected);
    EXPECT_EQ(FirstReceiveError(net), WsaError::WouldBlock);  // accepted one does not block
}

TEST_F(TcpHost, RefusesASecondClientAndKeepsTheFirst)
{
    TcpPeer first;
    Connect(first, "one");
    TcpPeer second;
    EXPECT_NE(second.TryConnect(port), 0);
    ASSERT_TRUE(first.Send("two"));
    EXPECT_EQ(ReceiveSoon(net).bytes, "two");
}

TEST_F(TcpHost, ClientThatLeavesIsReportedOnce)
{
    TcpPeer client;
    Connect(client, "hello");
    client.Close();
    Received got = ReceiveSoon(net);
    EXPECT_EQ(got.status, 0x27750001);
    EXPECT_TRUE(got.bytes.empty());
}

TEST_F(TcpHost, ClientThatResetsIsConnectionReset)
{
    if (harness::compat::UnderWine())
        GTEST_SKIP() << "Wine reports a reset stream as an orderly close; Windows gives 10054";
    TcpPeer client;
    Connect(client, "hello");
    client.Reset();
    Received got = ReceiveSoon(net);
    EXPECT_EQ(got.status, MakeStatus(10054, NetErrorKind::General));
}

TEST_F(TcpHost, SendWithNoClientIsNotConnected)
{
    ASSERT_EQ(Poll().status, 0);
    std::int32_t count = 3;
    EXPECT_EQ(net.Send("hi", count, "127.0.0.1", sock::HostToNetwork16(port)),
              MakeStatus(10057, NetErrorKind::General));
    EXPECT_EQ(count, 0);
}

TEST_F(TcpHost, SendReachesTheClientWhateverPeerIsNamed)
{
    TcpPeer client;
    Connect(client, "hello");
    std::int32_t count = 3;
    EXPECT_EQ(net.Send("hi", count, "0.0.0.0", 0), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(client.Receive(3, Millis(1000)), std::string("hi", 3));
}

TEST_F(TcpHost, SendOnAResetStreamFailsAndTheProcessLives)
{
    TcpPeer client;
    Connect(client, "hello");
    client.Reset();
    std::this_thread::sleep_for(Millis(50));
    NetStatus status = 0;
    for (int i = 0; i < 3 && status == 0; ++i) {
        std::int32_t count = 3;
        status = net.Send("hi", count, "0.0.0.0", 0);
    }
    EXPECT_EQ(StatusKind(status), 1u);
    EXPECT_NE(StatusErrorNumber(status), 0);
}

}  // namespace
