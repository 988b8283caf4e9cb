/*
 * Runs the Net endpoint and the address helpers against real sockets on this machine's loopback
 * addresses. Net's Receive and Accept return at once when nothing is there, so ReceiveSoon,
 * AcceptSoon and FinishSoon poll them until something comes or a deadline passes. Failures are
 * compared as a status made of an error number and a kind, with Winsock's numbers expected on
 * Linux too. The fixtures open a host or a client before each test. The count of library starts
 * belongs to the whole process, so tests compare it with its value when they began.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#endif

#include "Message.h"
#include "Net.h"
#include "Loopback.h"

namespace sock {
// Lets a failed comparison name the endpoint.
void PrintTo(const Address& address, std::ostream* out)
{
    *out << FormatEndpoint(address);
}
}  // namespace sock

namespace {

using harness::FreePort;
using harness::Millis;
using harness::ReplyWait;
using harness::TcpPeer;
using harness::UdpPeer;
namespace compat = harness::compat;

const sock::Address UNTOUCHED = sock::Address::IPv4(sock::HostToNetwork32(0x09090909), 7);

// Takes the port in host order; the address and the port are both stored in network order.
sock::Address LoopbackAt(std::uint16_t port)
{
    return sock::Address::IPv4(sock::HostToNetwork32(0x7F000001), sock::HostToNetwork16(port));
}

// The address a socket of the endpoint's is bound to, as the endpoint
// would name it: an IPv4 address in IPv6 form as IPv4.
sock::Address LocalAddress(sock::Handle handle)
{
    // The IPv6 record is the larger of the two, so getsockname can fill it for a socket of either
    // family; the family field then says which was written.
    sockaddr_in6 record{};
    compat::Length length = sizeof record;
    sock::Address local;
    if (getsockname(static_cast<compat::Socket>(handle), reinterpret_cast<sockaddr*>(&record),
                    &length) != 0)
        return local;
    if (record.sin6_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(record);
        return sock::Address::IPv4(v4.sin_addr.s_addr, v4.sin_port);
    }
    std::array<std::uint8_t, 16> ip;
    std::memcpy(ip.data(), &record.sin6_addr, ip.size());
    const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(ip.data(), mapped, sizeof mapped) == 0) {
        std::uint32_t ip4;
        // The four bytes are already in network order, so they are copied as they lie, without
        // conversion.
        std::memcpy(&ip4, ip.data() + 12, sizeof ip4);
        return sock::Address::IPv4(ip4, record.sin6_port);
    }
    return sock::Address::IPv6(ip, record.sin6_port, record.sin6_scope_id);
}

// What one poll gave. The sender starts as the marker, so a test can see whether Receive wrote it.
struct Received {
    NetStatus status = 0;
    std::string bytes;
    sock::Address from = UNTOUCHED;
};

// One poll, as the chat loop makes it; got brings the sender the call may
// leave as it was.
Received ReceiveOnce(Net& net, Received got = {}, int capacity = MESSAGE_BUFFER_SIZE)
{
    // The capacity passed in must not exceed these 1024 bytes.
    char buffer[1024];
    // In and out: the room in the buffer before the call, the number of bytes received after it.
    std::int32_t count = capacity;
    got.status = net.Receive(buffer, count, got.from);
    // Built from the count, not from a terminator, because messages carry NULs of their own.
    got.bytes.assign(buffer, static_cast<std::size_t>(count));
    return got;
}

// Polls until bytes or an error come.
Received ReceiveSoon(Net& net, int capacity = MESSAGE_BUFFER_SIZE)
{
    Received got;
    auto deadline = std::chrono::steady_clock::now() + ReplyWait();
    do {
        // The last result goes back in, so a sender left alone by one poll is still there after
        // the next.
        got = ReceiveOnce(net, got, capacity);
        // An empty datagram looks the same as nothing waiting and is polled past; a test for one
        // has to use ReceiveOnce.
        if (got.status != 0 || !got.bytes.empty())
            break;
        std::this_thread::sleep_for(Millis(2));
    } while (std::chrono::steady_clock::now() < deadline);
    // When time runs out this is a status of 0 with no bytes, which then fails the caller's
    // comparison.
    return got;
}

// The defaults are what a poll that found nobody leaves: no error, no outcome and the marker as
// peer.
struct AcceptResult {
    NetStatus status = 0;
    Accepted outcome = Accepted::None;
    sock::Address peer = UNTOUCHED;
};

// Polls Accept until a client was taken or refused, or an error came.
AcceptResult AcceptSoon(Net& net)
{
    AcceptResult got;
    auto deadline = std::chrono::steady_clock::now() + ReplyWait();
    do {
        got.status = net.Accept(got.outcome, got.peer);
        // A refusal ends the polling like a taken client does, so tests can wait for either.
        if (got.status != 0 || got.outcome != Accepted::None)
            break;
        std::this_thread::sleep_for(Millis(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return got;
}

// Opens and binds in one step. A failed Open is returned as it is, and BindHost is then not tried.
NetStatus OpenHost(Net& net, std::uint16_t port, Protocol protocol)
{
    NetStatus status = net.Open(port, protocol);
    return status ? status : net.BindHost();
}

// What the first read of the endpoint's socket says: a datagram socket
// with nothing queued would block; a stream with no connection has none.
int FirstReceiveError(sock::Handle handle, Protocol protocol)
{
    char buffer[16];
    sock::Address from;
    int received = 0;
    return protocol == Protocol::Udp
               ? sock::ReceiveFrom(handle, buffer, sizeof buffer, from, received)
               : sock::Receive(handle, buffer, sizeof buffer, received);
}

// 1 when a started program would get the socket, 0 when not, -1 when the
// system would not say.
int Inherited(sock::Handle handle)
{
#ifdef _WIN32
    DWORD flags = 0;
    if (!GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags))
        return -1;
    return (flags & HANDLE_FLAG_INHERIT) ? 1 : 0;
#else
    // The flag has the opposite sense to the Windows one: close-on-exec set means that a started
    // program does not get the socket.
    int flags = fcntl(static_cast<int>(handle), F_GETFD);
    if (flags < 0)
        return -1;
    return (flags & FD_CLOEXEC) ? 0 : 1;
#endif
}

// A stream of another program's, made with the plain socket calls.
class RawStream {
public:
    RawStream()
    {
        // Winsock refuses socket calls until its library is started, so this comes before
        // socket().
        compat::Start();
        fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    }
    ~RawStream() { compat::CloseSocket(fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    RawStream(const RawStream&) = delete;
    RawStream& operator=(const RawStream&) = delete;

    int Connect(std::uint16_t port)
    {
        // The socket blocks, so connect returns only once the connection stands or has failed.
        sockaddr_in host = Record(LoopbackAt(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&host), sizeof host) != 0)
            return compat::LastError();
        return 0;
    }

    // What a program that means to share the port would do: 0 when it
    // listens on it, else the error of the call that failed.
    int ListenWithReuse(const sock::Address& at)
    {
        // The option has to be set before bind, since that is when the system decides whether the
        // port may be shared.
        int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                       sizeof on) != 0)
            return compat::LastError();
        sockaddr_in local = Record(at);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return compat::LastError();
        if (listen(fd, 1) != 0)
            return compat::LastError();
        return 0;
    }

    // True when the stream ends, by an orderly close or a reset, in time.
    bool SeesEnd(Millis limit)
    {
        pollfd watched{};
        watched.fd = fd;
        watched.events = POLLIN;
        // Zero means that nothing happened in time and a negative result that the poll failed;
        // neither proves an end.
        if (compat::Poll(&watched, 1, static_cast<int>(limit.count())) <= 0)
            return false;
        char byte;
        // An orderly close reads as 0 and a reset as an error. A byte that arrives means the
        // stream is still open, so the answer is false.
        return recv(fd, &byte, 1, 0) <= 0;
    }

private:
    // Address and port are in network order on both sides and are copied unchanged. IPv4 addresses
    // only.
    static sockaddr_in Record(const sock::Address& address)
    {
        sockaddr_in record{};
        record.sin_family = AF_INET;
        record.sin_addr.s_addr = address.IPv4Bits();
        record.sin_port = address.port;
        return record;
    }

    compat::Socket fd = compat::NO_SOCKET;
};

TEST(NetOpen, MakesANonBlockingSocketOfTheChosenKind)
{
    // The expected error of the first read differs by protocol, because a stream has to be
    // connected before it can be empty.
    const struct {
        Protocol protocol;
        NetState state;
        int emptyReceive;
    } cases[] = {
        {Protocol::Udp, NetState::Udp, WsaError::WouldBlock},
        {Protocol::Tcp, NetState::TcpWaiting, WsaError::NotConnected},
    };
    for (const auto& c : cases) {
        Net net;
        ASSERT_EQ(net.Open(FreePort(), c.protocol), 0);
        EXPECT_EQ(net.State(), c.state);
        EXPECT_TRUE(net.IsOpen());
        // Open alone gives no role; BindHost makes a host and Connect a client.
        EXPECT_EQ(net.Role(), NetRole::None);
        EXPECT_EQ(net.Listener(), sock::INVALID_HANDLE);
        // On a blocking datagram socket this read would hang instead of returning WouldBlock.
        EXPECT_EQ(FirstReceiveError(net.Handle(), c.protocol), c.emptyReceive)
            << ProtocolName(c.protocol);
        EXPECT_EQ(Inherited(net.Handle()), 0) << ProtocolName(c.protocol);
    }
}

TEST(NetOpen, RefusesAnUnknownProtocolWithoutASocket)
{
    int starts = sock::StartupCount();
    Net net;
    // The protocol is checked before anything is acquired: there is no socket afterwards, and the
    // library was not started.
    EXPECT_EQ(net.Open(FreePort(), static_cast<Protocol>(7)), 2);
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
        ASSERT_EQ(OpenHost(net, FreePort(), Protocol::Udp), 0);
        // The endpoint is still open for UDP here. Had it not closed first, the count below would
        // be starts + 2 and the first socket would be lost.
        ASSERT_EQ(OpenHost(net, FreePort(), Protocol::Tcp), 0);
        EXPECT_EQ(sock::StartupCount(), starts + 1);
        EXPECT_EQ(net.State(), NetState::TcpWaiting);
    }
    EXPECT_EQ(sock::StartupCount(), starts);
}

TEST(NetBindHost, PortHeldByAnotherEndpointIsAddressInUse)
{
    for (Protocol protocol : {Protocol::Udp, Protocol::Tcp}) {
        std::uint16_t port = FreePort();
        Net first;
        ASSERT_EQ(OpenHost(first, port, protocol), 0);
        Net second;
        // Opening with a port in use succeeds; the conflict shows only when BindHost claims the
        // port.
        ASSERT_EQ(second.Open(port, protocol), 0);
        NetStatus status = second.BindHost();
        // A failed bind must not leave the endpoint calling itself a host.
        EXPECT_EQ(second.Role(), NetRole::None);
        if (protocol == Protocol::Tcp && compat::UnderWine()) {
            // Wine refuses a second exclusive bind with 10013 (access);
            // Windows gives 10048 there, and 10013 only to SO_REUSEADDR:
            // tests/probes/ExclusiveBindProbe.cpp.
            EXPECT_EQ(status, MakeStatus(10013, NetErrorKind::Bind));
            // The text checked below belongs to 10048, so the Wine case ends here.
            continue;
        }
        EXPECT_EQ(status, MakeStatus(10048, NetErrorKind::Bind)) << ProtocolName(protocol);
        EXPECT_EQ(DescribeError(status), "Bind failed: Address is already in use");
    }
}

TEST(NetBindHost, TcpHostListensAtOnceOnASocketOfItsOwn)
{
    std::uint16_t port = FreePort();
    Net net;
    ASSERT_EQ(OpenHost(net, port, Protocol::Tcp), 0);
    EXPECT_EQ(net.Role(), NetRole::Host);
    EXPECT_EQ(net.State(), NetState::TcpWaiting);
    // Handle is for the client's stream, which does not exist until Accept takes one; the
    // listening socket is kept apart.
    EXPECT_EQ(net.Handle(), sock::INVALID_HANDLE);
    ASSERT_NE(net.Listener(), sock::INVALID_HANDLE);
    EXPECT_EQ(Inherited(net.Listener()), 0);
    // No poll of the endpoint's has come first.
    TcpPeer client;
    // The system completes the connection while the client waits in the backlog, so listening is
    // enough and Accept is not needed.
    EXPECT_EQ(client.TryConnect(port), 0);
}

TEST(NetClose, KeepsTheRoleAndReleasesTheLibrary)
{
    int starts = sock::StartupCount();
    Net net;
    ASSERT_EQ(OpenHost(net, FreePort(), Protocol::Udp), 0);
    net.Close();
    EXPECT_EQ(net.State(), NetState::Closed);
    EXPECT_FALSE(net.IsOpen());
    // The role outlives the socket, so after Close it still tells what the endpoint was.
    EXPECT_EQ(net.Role(), NetRole::Host);
    EXPECT_EQ(sock::StartupCount(), starts);
}

TEST(NetClose, TcpHostClosesListenerAndClientAndReleasesTheLibraryOnce)
{
    int starts = sock::StartupCount();
    std::uint16_t port = FreePort();
    Net net;
    ASSERT_EQ(OpenHost(net, port, Protocol::Tcp), 0);
    RawStream client;
    ASSERT_EQ(client.Connect(port), 0);
    ASSERT_EQ(AcceptSoon(net).outcome, Accepted::Client);
    // Two sockets, the listener and the client's, share a single library start, so Close must
    // release it once and not once per socket.
    ASSERT_EQ(sock::StartupCount(), starts + 1);
    net.Close();
    EXPECT_EQ(net.Handle(), sock::INVALID_HANDLE);
    EXPECT_EQ(net.Listener(), sock::INVALID_HANDLE);
    EXPECT_EQ(sock::StartupCount(), starts);
    EXPECT_TRUE(client.SeesEnd(ReplyWait()));
    TcpPeer late;
    // With the listener gone as well, a newcomer finds nobody at the port.
    EXPECT_NE(late.TryConnect(port), 0);
}

// Closing twice must do nothing the second time. Systems hand out freed handle numbers again, so
// an endpoint that remembered its old number would close a socket belonging to someone else.
TEST(NetClose, SecondCloseLeavesAReusedHandleAlone)
{
    sock::Handle other = sock::INVALID_HANDLE;
    {
        Net net;
        ASSERT_EQ(net.Open(FreePort(), Protocol::Udp), 0);
        net.Close();
        // Likely to get the number the endpoint had.
        ASSERT_EQ(sock::Open(sock::Type::Datagram, sock::Family::IPv4, other), 0);
        net.Close();
    }  // and the destructor closes once more
    // WouldBlock proves that the other socket is still open and usable; a closed one would give a
    // different error.
    EXPECT_EQ(FirstReceiveError(other, Protocol::Udp), WsaError::WouldBlock);
    sock::Close(other);
}

TEST(AddressText, DottedTextGoesBothWays)
{
    for (const char* dotted : {"0.0.0.0", "127.0.0.1", "10.20.30.40", "255.255.255.255",
                               "192.168.100.9", "1.10.100.200"}) {
        std::uint32_t ip = 0;
        ASSERT_TRUE(sock::ParseDotted(dotted, ip)) << dotted;
        char text[sock::ADDRESS_TEXT_SIZE] = "garbage";
        sock::FormatDotted(ip, text);
        EXPECT_STREQ(text, dotted);
    }
    std::uint32_t ip = 0;
    ASSERT_TRUE(sock::ParseDotted("1.2.3.4", ip));
    // The number is in network order, so its first byte in memory is the 1.
    EXPECT_EQ(ip, sock::HostToNetwork32(0x01020304));
}

TEST(AddressText, AnythingButFourDecimalPartsIsNoAddress)
{
    // Some system parsers take short forms like 127.1 and hexadecimal parts. Here they must fail,
    // as must blanks at either end and a part above 255.
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "127.1", "0x7f.0.0.1",
                             "1.2.3.4 ", " 1.2.3.4", "a.b.c.d", "localhost", "1..2.3"}) {
        // Any value that is not a likely result will do; a failed parse must leave it in place.
        std::uint32_t ip = 12345;
        EXPECT_FALSE(sock::ParseDotted(text, ip)) << '"' << text << '"';
        EXPECT_EQ(ip, 12345u);
    }
}

TEST(AddressText, EndpointIsDottedAddressColonPort)
{
    const struct {
        const char* dotted;
        std::uint16_t port;
        const char* text;
    } cases[] = {
        {"127.0.0.1", 51234, "127.0.0.1:51234"},
        {"0.0.0.0", 0, "0.0.0.0:0"},
        {"255.255.255.255", 65535, "255.255.255.255:65535"},
        {"10.0.0.2", 80, "10.0.0.2:80"},
    };
    for (const auto& c : cases) {
        std::uint32_t ip = 0;
        ASSERT_TRUE(sock::ParseDotted(c.dotted, ip)) << c.dotted;
        // The table holds ports in host order and an address holds them in network order. Without
        // the conversion, port 80 would print as 20480 on a little-endian machine.
        sock::Address address = sock::Address::IPv4(ip, sock::HostToNetwork16(c.port));
        EXPECT_EQ(sock::FormatEndpoint(address), c.text);
    }
}

TEST(AddressText, IPv6EndpointsAreInBrackets)
{
    // The run of zeros shrinks to a double colon, a scope other than 0 follows a percent sign, and
    // the brackets keep the address's colons apart from the one before the port.
    const struct {
        std::array<std::uint8_t, 16> ip;
        std::uint32_t scope;
        std::uint16_t port;
        const char* text;
    } cases[] = {
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5},
         0,
         40000,
         "[2001:db8::5]:40000"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 1, "[::1]:1"},
        {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3, 80, "[fe80::1%3]:80"},
    };
    for (const auto& c : cases) {
        sock::Address address = sock::Address::IPv6(c.ip, sock::HostToNetwork16(c.port), c.scope);
        EXPECT_EQ(sock::FormatEndpoint(address), c.text);
    }
}

TEST(AddressText, AnIPv4AddressInIPv6FormIsWildcardOnlyForTheWildcard)
{
    sock::Address any = sock::Address::IPv4(0, sock::HostToNetwork16(5)).Mapped();
    EXPECT_EQ(any.family, sock::Family::IPv6);
    EXPECT_TRUE(any.IsWildcard());
    EXPECT_FALSE(LoopbackAt(5).Mapped().IsWildcard());
    EXPECT_TRUE(sock::Address::Any(sock::Family::IPv6, sock::HostToNetwork16(5)).IsWildcard());
}

TEST(GetHostAddress, GivesAnIPv4AddressOtherThanLoopbackWhenThereIsOne)
{
    Net net;
    // The endpoint itself is not used below, but while open it holds the library start that
    // Winsock's lookups need.
    ASSERT_EQ(net.Open(FreePort(), Protocol::Udp), 0);
    sock::Address found;
    ASSERT_EQ(GetHostAddress(found), 0);
    EXPECT_EQ(found.family, sock::Family::IPv4);

    std::vector<std::uint32_t> interfaces;
    sock::InterfaceIPv4(interfaces);
    bool reachable = false;
    // Network order puts the first part of the address at the lowest byte in memory, so this reads
    // it alike on machines of either byte order.
    for (std::uint32_t address : interfaces)
        reachable |= reinterpret_cast<const unsigned char*>(&address)[0] != 127;
    // A machine with nothing but loopback may give 127.x.x.x, so the stronger check applies only
    // when there is another interface.
    if (reachable) {
        EXPECT_NE(reinterpret_cast<const unsigned char*>(found.ip.data())[0], 127)
            << sock::FormatEndpoint(found);
    }
}

const std::array<std::uint8_t, 16> IPV6_LOOPBACK{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// As LoopbackAt, for ::1; the scope is left at its default.
sock::Address Ipv6LoopbackAt(std::uint16_t port)
{
    return sock::Address::IPv6(IPV6_LOOPBACK, sock::HostToNetwork16(port));
}

TEST(ResolveHost, TakesAddressesOfBothFamiliesInEveryForm)
{
    // A link-local address means something only together with its interface, so the 1 after the
    // percent sign has to come back as the scope.
    const sock::Address zoned = sock::Address::IPv6(
        {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, sock::HostToNetwork16(48161), 1);
    const struct {
        const char* name;
        Families families;
        sock::Address first;
    } cases[] = {
        {"127.0.0.1", Families::Both, LoopbackAt(48161)},
        {"127.0.0.1", Families::IPv4, LoopbackAt(48161)},
        {"localhost", Families::IPv4, LoopbackAt(48161)},
        {"::1", Families::Both, Ipv6LoopbackAt(48161)},
        {"[::1]", Families::Both, Ipv6LoopbackAt(48161)},
        {"::1", Families::IPv6, Ipv6LoopbackAt(48161)},
        {"fe80::1%1", Families::Both, zoned},
        // An IPv4 address in IPv6 form is the IPv4 address.
        {"::ffff:127.0.0.1", Families::Both, LoopbackAt(48161)},
    };
    for (const auto& c : cases) {
        std::vector<sock::Address> found;
        EXPECT_EQ(ResolveHost(c.name, 48161, c.families, found), 0) << c.name;
        ASSERT_FALSE(found.empty()) << c.name;
        // A name may resolve to several addresses; only the first is fixed here.
        EXPECT_EQ(found.front(), c.first) << c.name;
    }
}

TEST(ResolveHost, NoAddressOfTheFamilyOrNoSuchNameIsDomainNotFoundWithAReason)
{
    // A label may be 63 bytes at most; no query is sent for a longer one.
    const std::string tooLong(64, 'a');
    // The first name points into tooLong, which therefore has to outlive the table.
    const struct {
        const char* name;
        Families families;
    } cases[] = {
        {tooLong.c_str(), Families::Both},
        {"::1", Families::IPv4},
        {"127.0.0.1", Families::IPv6},
    };
    for (const auto& c : cases) {
        // The list starts with an entry, so a failed lookup has to clear it and not merely add
        // nothing.
        std::vector<sock::Address> found{UNTOUCHED};
        NetStatus status = ResolveHost(c.name, 48161, c.families, found);
        EXPECT_EQ(StatusKind(status), 8u) << c.name;
        // 11001 to 11004 are Winsock's resolver errors, from host not found to no data. Which one
        // comes depends on the system.
        EXPECT_GE(StatusErrorNumber(status), 11001) << c.name;
        EXPECT_LE(StatusErrorNumber(status), 11004) << c.name;
        // Longer than the bare prefix means that some reason follows; its wording is left open.
        EXPECT_GT(DescribeError(status).size(), std::string("Domain not found: ").size())
            << c.name << ": " << DescribeError(status);
        EXPECT_TRUE(found.empty()) << c.name;
    }
}

// A bound UDP host for each test. The port is chosen when the member is initialised, which is
// before SetUp runs.
class UdpHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OpenHost(net, port, Protocol::Udp), 0); }

    std::uint16_t port = FreePort();
    Net net;
};

TEST_F(UdpHost, NothingWaitingIsSuccessWithNoBytes)
{
    Received got = ReceiveOnce(net);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_EQ(got.from, UNTOUCHED);
}

TEST_F(UdpHost, EachDatagramNamesItsOwnSender)
{
    UdpPeer first;
    UdpPeer second;
    // The first peer sends again after the second, so a sender remembered from an earlier datagram
    // would be caught.
    for (UdpPeer* peer : {&first, &second, &first}) {
        // A length of 4 includes the terminator, which has to arrive like any other byte.
        ASSERT_TRUE(peer->SendTo(port, std::string("abc", 4)));
        Received got = ReceiveSoon(net);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.bytes, std::string("abc", 4));
        EXPECT_EQ(got.from, LoopbackAt(peer->Port()));
    }
}

TEST_F(UdpHost, EmptyDatagramLeavesTheSenderAsItWas)
{
    UdpPeer peer;
    // Loopback queues the datagram before the send returns.
    ASSERT_TRUE(peer.SendTo(port, ""));
    // A single poll, because ReceiveSoon would go on past an empty datagram and the test could not
    // see it.
    Received got = ReceiveOnce(net);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_EQ(got.from, UNTOUCHED);
    // It was taken off the queue: the next receive has the next datagram.
    ASSERT_TRUE(peer.SendTo(port, "after"));
    got = ReceiveOnce(net, got);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes, "after");
}

TEST_F(UdpHost, OversizedDatagramIsMessageTooBigAndTheNextOnesAllCome)
{
    UdpPeer peer;
    // 300 bytes do not fit the 256 offered below. The datagram is reported as an error and
    // dropped, not cut short.
    ASSERT_TRUE(peer.SendTo(port, std::string(300, 'x')));
    constexpr int FOLLOWING = 50;
    for (int i = 0; i < FOLLOWING; ++i)
        ASSERT_TRUE(peer.SendTo(port, std::to_string(i)));

    Received got = ReceiveSoon(net, 256);
    EXPECT_EQ(got.status, MakeStatus(10040, NetErrorKind::General));
    EXPECT_TRUE(got.bytes.empty());
    // Each following datagram must come, in order and with status 0, so the error belongs to the
    // oversized one alone.
    for (int i = 0; i < FOLLOWING; ++i) {
        got = ReceiveSoon(net, 256);
        ASSERT_EQ(got.status, 0) << "datagram " << i;
        EXPECT_EQ(got.bytes, std::to_string(i));
    }
}

// Read in batches where the system has a call for it, each datagram keeps
// its place: one too large is its error between the ones around it, also
// where it ends or starts a batch.
TEST_F(UdpHost, OversizedDatagramsKeepTheirPlacesAmongTheOthers)
{
    const std::string big(300, 'x');
    const std::vector<std::vector<std::string>> cases = {
        {"a", big, "b"},
        {big, big, "a", big},
        [&] {  // one too large at either side of the first batch's end
            std::vector<std::string> many;
            // With a batch of 4 this makes ten datagrams, of which numbers 3 and 4 are too large:
            // the last of the first batch and the first of the second.
            for (int i = 0; i < 2 * sock::RECEIVE_BATCH + 2; ++i)
                many.push_back(i == sock::RECEIVE_BATCH - 1 || i == sock::RECEIVE_BATCH
                                   ? big
                                   : std::to_string(i));
            return many;
        }(),
    };
    for (const std::vector<std::string>& datagrams : cases) {
        SCOPED_TRACE(datagrams.size());
        UdpPeer peer;
        for (const std::string& d : datagrams)
            ASSERT_TRUE(peer.SendTo(port, d));
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            Received got = ReceiveSoon(net, 256);
            if (datagrams[i] == big) {
                EXPECT_EQ(got.status, MakeStatus(10040, NetErrorKind::General)) << i;
                EXPECT_TRUE(got.bytes.empty()) << i;
            } else {
                EXPECT_EQ(got.status, 0) << i;
                EXPECT_EQ(got.bytes, datagrams[i]) << i;
            }
            // Whatever was read at once is held, and no wait would report it.
            if (sock::RECEIVE_BATCH > 1 && i == 0) {
                EXPECT_TRUE(net.Holds());
            }
        }
        // Once the last datagram is handed out the endpoint must say so, or a caller would go on
        // polling instead of waiting.
        EXPECT_FALSE(net.Holds());
    }
}

TEST_F(UdpHost, SendGoesToTheNamedPeerAsOneDatagram)
{
    UdpPeer peer;
    // Three bytes for "hi", since the terminator is sent too. The call gets the length here and
    // puts back how much was sent.
    std::int32_t count = 3;
    EXPECT_EQ(net.Send("hi", count, LoopbackAt(peer.Port())), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(peer.Receive(ReplyWait()), std::string("hi", 3));
}

TEST_F(UdpHost, SendToTheWildcardAddressOrPortZeroFailsCleanly)
{
    // One address lacks the host and the other the port. Linux would deliver the first to this
    // machine itself, so the expected 10049 cannot be left to the system.
    for (const sock::Address& to : {sock::Address::IPv4(0, sock::HostToNetwork16(port)),
                                    sock::Address::IPv4(LoopbackAt(port).IPv4Bits(), 0)}) {
        std::int32_t count = 3;
        EXPECT_EQ(net.Send("hi", count, to), MakeStatus(10049, NetErrorKind::General))
            << sock::FormatEndpoint(to);
        // A failed send sets the count to 0, so the caller does not take the message for sent.
        EXPECT_EQ(count, 0);
    }
}

// A UDP endpoint connected to a peer that stands in for its host. Tests need the client's own
// address to send to it.
class UdpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose, so the number has to be read from the socket afterwards.
        ASSERT_EQ(net.Open(0, Protocol::Udp), 0);
        ASSERT_EQ(net.Connect(LoopbackAt(host.Port())), 0);
        self = LocalAddress(net.Handle());
        ASSERT_NE(self.port, 0);
    }

    UdpPeer host;
    Net net;
    sock::Address self;
};

TEST_F(UdpClient, SendsToItsHostWhateverPeerIsNamed)
{
    EXPECT_EQ(net.Role(), NetRole::Client);
    EXPECT_EQ(net.State(), NetState::Udp);
    EXPECT_EQ(net.Remote(), LoopbackAt(host.Port()));
    UdpPeer other;
    std::int32_t count = 3;
    // The peer named here is a different one on purpose: a client ignores the argument and sends
    // to the address it connected to.
    EXPECT_EQ(net.Send("hi", count, LoopbackAt(other.Port())), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(host.Receive(ReplyWait()), std::string("hi", 3));
    // Nothing can announce that no datagram will come, so this waits a tenth of a second and
    // expects silence.
    EXPECT_EQ(other.Receive(Millis(100)), std::nullopt);
}

TEST_F(UdpClient, TakesOnlyWhatItsHostSends)
{
    UdpPeer stranger;
    // The port is kept in network order and SendTo takes host order.
    ASSERT_TRUE(stranger.SendTo(sock::NetworkToHost16(self.port), "forged"));
    // An oversized datagram from a stranger must not surface either: the client may report neither
    // its bytes nor a message-too-big error.
    ASSERT_TRUE(stranger.SendTo(sock::NetworkToHost16(self.port), std::string(300, 'x')));
    Received got = ReceiveOnce(net);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_EQ(got.from, UNTOUCHED);

    ASSERT_TRUE(host.SendTo(sock::NetworkToHost16(self.port), "hello"));
    got = ReceiveSoon(net);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes, "hello");
    EXPECT_EQ(got.from, LoopbackAt(host.Port()));
}

TEST_F(UdpClient, OversizedDatagramFromItsHostIsMessageTooBig)
{
    ASSERT_TRUE(host.SendTo(sock::NetworkToHost16(self.port), std::string(300, 'x')));
    ASSERT_TRUE(host.SendTo(sock::NetworkToHost16(self.port), "next"));
    EXPECT_EQ(ReceiveSoon(net, 256).status, MakeStatus(10040, NetErrorKind::General));
    EXPECT_EQ(ReceiveSoon(net, 256).bytes, "next");
}

// A listening TCP host for each test, with no client yet.
class TcpHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OpenHost(net, port, Protocol::Tcp), 0); }

    // Connects a client, lets the host accept it and checks a first message.
    void Connect(TcpPeer& client, std::string_view first)
    {
        // A failed ASSERT in this helper returns from the helper only; the calling test goes on.
        ASSERT_TRUE(client.Connect(port, ReplyWait()));
        AcceptResult accepted = AcceptSoon(net);
        ASSERT_EQ(accepted.status, 0);
        ASSERT_EQ(accepted.outcome, Accepted::Client);
        ASSERT_TRUE(client.Send(first));
        Received got = ReceiveSoon(net);
        ASSERT_EQ(got.status, 0);
        // The first message is read here, so a test starts with nothing left over from connecting.
        ASSERT_EQ(got.bytes, first);
        ASSERT_EQ(net.State(), NetState::TcpConnected);
    }

    std::uint16_t port = FreePort();
    Net net;
};

TEST_F(TcpHost, WithNoClientAcceptAndReceiveFindNothing)
{
    for (int i = 0; i < 3; ++i) {
        // Starts as Client, so Accept has to write None itself when nobody is waiting.
        Accepted outcome = Accepted::Client;
        sock::Address peer = UNTOUCHED;
        EXPECT_EQ(net.Accept(outcome, peer), 0);
        EXPECT_EQ(outcome, Accepted::None);
        EXPECT_EQ(peer, UNTOUCHED);
        // Receiving without a client is no error but a success with no bytes, so a loop may poll
        // before anyone has come.
        Received got = ReceiveOnce(net);
        EXPECT_EQ(got.status, 0);
        EXPECT_TRUE(got.bytes.empty());
        EXPECT_EQ(net.State(), NetState::TcpWaiting);
    }
}

TEST_F(TcpHost, AcceptedClientCarriesTheMessages)
{
    RawStream client;
    ASSERT_EQ(client.Connect(port), 0);
    AcceptResult accepted = AcceptSoon(net);
    ASSERT_EQ(accepted.status, 0);
    ASSERT_EQ(accepted.outcome, Accepted::Client);
    // The dual-stack listener saw ::ffff:127.0.0.1, which is shown as IPv4.
    EXPECT_EQ(accepted.peer.family, sock::Family::IPv4);
    EXPECT_EQ(accepted.peer.IPv4Bits(), LoopbackAt(port).IPv4Bits());
    EXPECT_NE(accepted.peer.port, 0);
    EXPECT_EQ(net.Remote(), accepted.peer);
    EXPECT_EQ(net.State(), NetState::TcpConnected);
    ASSERT_NE(net.Handle(), sock::INVALID_HANDLE);
    EXPECT_NE(net.Handle(), net.Listener());
    // Asked of the accepted socket itself: on Linux it does not take over the listener's
    // non-blocking mode or its close-on-exec flag, so each has to be set again.
    EXPECT_EQ(FirstReceiveError(net.Handle(), Protocol::Tcp), WsaError::WouldBlock);
    EXPECT_EQ(Inherited(net.Handle()), 0);

    std::int32_t count = 3;
    // A stream has only one peer, so the address given is ignored.
    ASSERT_EQ(net.Send("hi", count, UNTOUCHED), 0);
    EXPECT_EQ(count, 3);
}

TEST_F(TcpHost, ReceivedBytesComeFromTheClient)
{
    TcpPeer client;
    Connect(client, "hello");
    ASSERT_TRUE(client.Send("again"));
    Received got = ReceiveSoon(net);
    EXPECT_EQ(got.bytes, "again");
    EXPECT_EQ(got.from, net.Remote());
}

TEST_F(TcpHost, SecondClientIsResetAndTheFirstChatsOn)
{
    TcpPeer first;
    // The first client has to be in place before the second connects, since the host keeps one at
    // a time.
    Connect(first, "one");
    sock::Address firstPeer = net.Remote();
    sock::Handle firstSocket = net.Handle();

    RawStream second;
    ASSERT_EQ(second.Connect(port), 0);  // the backlog takes it
    AcceptResult refused = AcceptSoon(net);
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.outcome, Accepted::Refused);
    // Accept names the newcomer it turned away, not the client it has.
    EXPECT_NE(refused.peer.port, firstPeer.port);
    EXPECT_TRUE(second.SeesEnd(ReplyWait()));

    EXPECT_EQ(net.State(), NetState::TcpConnected);
    // The refusal must touch nothing of the running chat: same socket, same peer, and messages
    // still pass both ways below.
    EXPECT_EQ(net.Handle(), firstSocket);
    EXPECT_EQ(net.Remote(), firstPeer);
    ASSERT_TRUE(first.Send("two"));
    EXPECT_EQ(ReceiveSoon(net).bytes, "two");
    std::int32_t count = 4;
    ASSERT_EQ(net.Send("back", count, UNTOUCHED), 0);
    EXPECT_EQ(first.Receive(4, ReplyWait()), "back");
}

// What a watcher is told, in order; it can be made to refuse sockets.
struct RecordingWatcher final : sock::Watcher {
    int Opened(sock::Handle socket) override
    {
        told.push_back("opened " + std::to_string(socket));
        // Anything but 0 is an error number, which the endpoint then reports as its own.
        return refuse;
    }
    void Closing(sock::Handle socket) override
    {
        told.push_back("closing " + std::to_string(socket));
    }
    std::vector<std::string> told;
    int refuse = 0;
};

// The wait knows a socket only from what the endpoint tells it: every socket
// the endpoint keeps is told as it opens, and before it closes, once; a
// refused newcomer, never kept, is not.
TEST_F(TcpHost, ItsWatcherIsToldOfEachSocketItKeepsAsItOpensAndCloses)
{
    RecordingWatcher watcher;
    // The host is already open, so Watch has to tell of the existing listener at once; that is the
    // first entry expected below.
    ASSERT_EQ(net.Watch(&watcher), 0);
    std::string listener = std::to_string(net.Listener());
    TcpPeer first;
    Connect(first, "one");
    // Noted while the client is connected, because Handle is invalid after DropClient.
    std::string client = std::to_string(net.Handle());
    RawStream second;
    ASSERT_EQ(second.Connect(port), 0);
    EXPECT_EQ(AcceptSoon(net).outcome, Accepted::Refused);
    net.DropClient();
    net.Close();
    EXPECT_EQ(watcher.told, (std::vector<std::string>{"opened " + listener, "opened " + client,
                                                      "closing " + client, "closing " + listener}));

    // A socket that cannot be watched is not kept: the client is reset.
    ASSERT_EQ(OpenHost(net, port, Protocol::Tcp), 0);
    // Set only after the host is open again; earlier, the listener would have been refused instead
    // of the client.
    watcher.refuse = WsaError::NoBuffers;
    TcpPeer refused;
    ASSERT_TRUE(refused.Connect(port, ReplyWait()));
    AcceptResult accepted = AcceptSoon(net);
    EXPECT_EQ(accepted.status, MakeStatus(WsaError::NoBuffers, NetErrorKind::General));
    EXPECT_EQ(net.Handle(), sock::INVALID_HANDLE);
    EXPECT_TRUE(refused.Closed(ReplyWait()));
    // The fixture's endpoint outlives this local watcher and closes its listener when destroyed.
    // Without this it would call an object that is gone.
    net.Watch(nullptr);
}

TEST_F(TcpHost, NoOtherProgramTakesThePortWhileAClientIsConnected)
{
    TcpPeer client;
    Connect(client, "hello");
    // The wildcard and the exact address are both tried, since a system may judge the two
    // differently when a port is shared. What stops them is that the host keeps listening during a
    // chat.
    for (const sock::Address& at :
         {sock::Address::IPv4(0, sock::HostToNetwork16(port)), LoopbackAt(port)}) {
        RawStream intruder;
        EXPECT_NE(intruder.ListenWithReuse(at), 0) << sock::FormatEndpoint(at);
    }
    // Newcomers still reach this host, which refuses them.
    RawStream late;
    ASSERT_EQ(late.Connect(port), 0);
    EXPECT_EQ(AcceptSoon(net).outcome, Accepted::Refused);
    ASSERT_TRUE(client.Send("still"));
    EXPECT_EQ(ReceiveSoon(net).bytes, "still");
}

TEST_F(TcpHost, AfterDropClientTheNextClientConnectsAtOnce)
{
    TcpPeer first;
    Connect(first, "one");
    sock::Handle listener = net.Listener();
    net.DropClient();
    EXPECT_EQ(net.State(), NetState::TcpWaiting);
    EXPECT_EQ(net.Role(), NetRole::Host);
    EXPECT_EQ(net.Handle(), sock::INVALID_HANDLE);
    // The listener is the same one throughout, so there is no moment at which the port is free or
    // a newcomer is turned away.
    EXPECT_EQ(net.Listener(), listener);
    EXPECT_EQ(first.Receive(1, ReplyWait()), "");

    TcpPeer next;
    EXPECT_EQ(next.TryConnect(port), 0);
    AcceptResult accepted = AcceptSoon(net);
    ASSERT_EQ(accepted.outcome, Accepted::Client);
    ASSERT_TRUE(next.Send("two"));
    Received got = ReceiveSoon(net);
    EXPECT_EQ(got.bytes, "two");
    // The sender is the new client; nothing of the dropped one's address may remain.
    EXPECT_EQ(got.from, accepted.peer);
}

TEST_F(TcpHost, ClientThatLeavesIsReportedOnce)
{
    TcpPeer client;
    Connect(client, "hello");
    client.Close();
    Received got = ReceiveSoon(net);
    // The upper half, 0x2775, is 10101, Winsock's number for an orderly shutdown by the other
    // side; the low 1 is the general kind. The same value goes by NET_REMOTE_CLOSED in other
    // tests.
    EXPECT_EQ(got.status, 0x27750001);
    EXPECT_TRUE(got.bytes.empty());
}

TEST_F(TcpHost, ClientThatResetsIsConnectionReset)
{
    TcpPeer client;
    Connect(client, "hello");
    client.Reset();
    Received got = ReceiveSoon(net);
    // Wine's recv reports a reset as an orderly close: tests/probes/ResetProbe.cpp.
    EXPECT_EQ(got.status,
              compat::UnderWine() ? NET_REMOTE_CLOSED : MakeStatus(10054, NetErrorKind::General));
}

TEST_F(TcpHost, SendWithNoClientIsNotConnected)
{
    std::int32_t count = 3;
    // The address is a valid one, so the error can only come from the missing client.
    EXPECT_EQ(net.Send("hi", count, LoopbackAt(port)), MakeStatus(10057, NetErrorKind::General));
    EXPECT_EQ(count, 0);
}

TEST_F(TcpHost, SendOnAResetStreamFailsAndTheProcessLives)
{
    TcpPeer client;
    Connect(client, "hello");
    client.Reset();
    // Gives the reset time to arrive, so the sends meet a stream that is already broken.
    std::this_thread::sleep_for(Millis(50));
    NetStatus status = 0;
    // The error may not show on the first send, so up to three are made. On Linux a write to a
    // broken stream raises SIGPIPE by default, which would end the whole process.
    for (int i = 0; i < 3 && status == 0; ++i) {
        std::int32_t count = 3;
        status = net.Send("hi", count, UNTOUCHED);
    }
    EXPECT_EQ(StatusKind(status), 1u);
    EXPECT_NE(StatusErrorNumber(status), 0);
}

TEST_F(TcpHost, AcceptThatFailsIsReportedAndTheClientStaysQueued)
{
#ifdef _WIN32
    GTEST_SKIP() << "Winsock has no descriptor limit that a test could lower";
#else
    TcpPeer client;
    ASSERT_TRUE(client.Connect(port, ReplyWait()));
    // No descriptor below the limit is free, so accept has none to give.
    int lowest = open("/dev/null", O_RDONLY);
    // A new descriptor gets the lowest free number. If this is 9, then 0 to 8 are all in use, and
    // a limit of 9 allows no number above 8.
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    Accepted outcome = Accepted::Client;
    sock::Address peer = UNTOUCHED;
    NetStatus status = net.Accept(outcome, peer);
    // Restored before any check of the result, so that a failing check cannot leave the rest of
    // the run without descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(status, MakeStatus(10024, NetErrorKind::General));
    EXPECT_EQ(DescribeError(status), "General network error: Too many open sockets");
    EXPECT_EQ(outcome, Accepted::None);
    EXPECT_EQ(peer, UNTOUCHED);
    EXPECT_EQ(net.State(), NetState::TcpWaiting);
    // The failed accept took nobody from the backlog, so the same client is accepted now.
    EXPECT_EQ(AcceptSoon(net).outcome, Accepted::Client);
#endif
}

// Finishes a client's connect, polling as the chat loop would when the
// socket becomes writable.
NetStatus FinishSoon(Net& client)
{
    NetStatus status = 0;
    // Windows tries a refused connect again for about two seconds.
    auto deadline = std::chrono::steady_clock::now() + ReplyWait() + Millis(3000);
    // Ends as soon as the state is no longer TcpConnecting. After a timeout the status is still 0,
    // so callers have to look at the state too.
    while (client.State() == NetState::TcpConnecting &&
           std::chrono::steady_clock::now() < deadline) {
        status = client.FinishConnect();
        if (status != 0)
            break;
        std::this_thread::sleep_for(Millis(2));
    }
    return status;
}

TEST(TcpClient, ConnectToAClosedPortIsRefused)
{
    Net client;
    ASSERT_EQ(client.Open(0, Protocol::Tcp), 0);
    NetStatus status = client.Connect(LoopbackAt(FreePort()));
    // A refusal may come from Connect itself or only later, while the connection is being
    // finished; both ways must end in the same status.
    if (status == 0) {
        EXPECT_EQ(client.State(), NetState::TcpConnecting);
        status = FinishSoon(client);
    }
    EXPECT_EQ(status, MakeStatus(10061, NetErrorKind::Connect));
    EXPECT_EQ(DescribeError(status), "Connect failed: Connection refused by target");
    // After the failure the endpoint is back in the state it had after Open.
    EXPECT_EQ(client.State(), NetState::TcpWaiting);
}

TEST(TcpClient, ConnectToTheWildcardAddressOrPortZeroIsRefusedAtOnce)
{
    std::uint16_t port = FreePort();
    // The same two incomplete addresses as for UDP. They are turned down by Connect itself, so no
    // role is taken.
    for (const sock::Address& to : {sock::Address::IPv4(0, sock::HostToNetwork16(port)),
                                    sock::Address::IPv4(LoopbackAt(port).IPv4Bits(), 0)}) {
        Net client;
        ASSERT_EQ(client.Open(0, Protocol::Tcp), 0);
        EXPECT_EQ(client.Connect(to), MakeStatus(10049, NetErrorKind::Connect))
            << sock::FormatEndpoint(to);
        EXPECT_EQ(client.State(), NetState::TcpWaiting);
        EXPECT_EQ(client.Role(), NetRole::None);
    }
}

// A Net at each end of one stream. The client finishes connecting before the host accepts, which
// works because the backlog completes the connection.
class TcpClientOfAHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenHost(host, port, Protocol::Tcp), 0);
        ASSERT_EQ(client.Open(0, Protocol::Tcp), 0);
        ASSERT_EQ(client.Connect(LoopbackAt(port)), 0);
        // The role is set as soon as connecting begins, not when it succeeds.
        EXPECT_EQ(client.Role(), NetRole::Client);
        ASSERT_EQ(FinishSoon(client), 0);
        ASSERT_EQ(client.State(), NetState::TcpConnected);
        accepted = AcceptSoon(host);
        ASSERT_EQ(accepted.outcome, Accepted::Client);
    }

    std::uint16_t port = FreePort();
    Net host;
    Net client;
    AcceptResult accepted;
};

TEST_F(TcpClientOfAHost, BothSidesChat)
{
    // The host's name for its client has to equal what the client's own socket says, in IPv4 form
    // on both sides.
    EXPECT_EQ(accepted.peer, LocalAddress(client.Handle()));
    EXPECT_EQ(client.Remote(), LoopbackAt(port));
    EXPECT_EQ(client.FinishConnect(), 0);  // once more changes nothing
    EXPECT_EQ(client.State(), NetState::TcpConnected);

    std::int32_t count = 3;
    ASSERT_EQ(client.Send("hi", count, UNTOUCHED), 0);
    EXPECT_EQ(count, 3);
    Received got = ReceiveSoon(host);
    EXPECT_EQ(got.bytes, std::string("hi", 3));
    EXPECT_EQ(got.from, accepted.peer);

    count = 4;
    ASSERT_EQ(host.Send("yo!", count, UNTOUCHED), 0);
    got = ReceiveSoon(client);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes, std::string("yo!", 4));
    EXPECT_EQ(got.from, LoopbackAt(port));
}

TEST_F(TcpClientOfAHost, HostThatLeavesIsReportedAndSendsThenFail)
{
    host.DropClient();
    Received got = ReceiveSoon(client);
    EXPECT_EQ(got.status, NET_REMOTE_CLOSED);

    // The first send may still go out; the host's answer to it ends the stream.
    NetStatus status = 0;
    // At most 50 tries 10 ms apart, about half a second, for the host's answer to arrive and make
    // a send fail.
    for (int i = 0; i < 50 && status == 0; ++i) {
        std::int32_t count = 3;
        status = client.Send("hi", count, UNTOUCHED);
        std::this_thread::sleep_for(Millis(10));
    }
    EXPECT_EQ(StatusKind(status), 1u);
#ifdef _WIN32
    int number = StatusErrorNumber(status);
    // Either the local side aborted the connection or the other side reset it; which one is
    // reported depends on timing.
    EXPECT_TRUE(number == 10053 || number == 10054) << number;
#else
    // Linux reports EPIPE, the stream's end.
    EXPECT_EQ(StatusErrorNumber(status), 10057);
#endif
}

// A test that needs ::1 skips, and says why, on a machine without it.
#define NEEDS_IPV6_LOOPBACK()        \
    if (!harness::HasIPv6Loopback()) \
    GTEST_SKIP() << "this machine has no ::1, so IPv6 cannot be tried here"

// A client endpoint of one family, connected to 127.0.0.1 or ::1 at port.
NetStatus OpenClientOf(Net& client, Families family, Protocol protocol, std::uint16_t port)
{
    // The family is fixed at Open, so the socket matches the address chosen for Connect below.
    NetStatus status = client.Open(0, protocol, family);
    if (status != 0)
        return status;
    status = client.Connect(family == Families::IPv6 ? Ipv6LoopbackAt(port) : LoopbackAt(port));
    // A TCP connect has only begun here and has to be waited for; for UDP, Connect just sets the
    // peer and is done.
    if (status == 0 && protocol == Protocol::Tcp)
        status = client.AwaitConnect(static_cast<int>(ReplyWait().count()));
    return status;
}

TEST(DualStack, AUdpHostTakesBothFamiliesOnOnePortAndAnswersEach)
{
    NEEDS_IPV6_LOOPBACK();
    std::uint16_t port = FreePort();
    Net host;
    ASSERT_EQ(OpenHost(host, port, Protocol::Udp), 0);
    EXPECT_EQ(host.Takes(), Families::Both);
    // Both clients reach the same open host in turn, so the second shows that serving one family
    // does not shut out the other.
    for (Families family : {Families::IPv6, Families::IPv4}) {
        Net client;
        ASSERT_EQ(OpenClientOf(client, family, Protocol::Udp, port), 0);
        std::int32_t count = 3;
        ASSERT_EQ(client.Send("hi", count, sock::Address{}), 0);
        Received got = ReceiveSoon(host);
        EXPECT_EQ(got.bytes, std::string("hi", 3));
        // An IPv4 sender is named as IPv4, never in IPv6 form.
        std::uint16_t from = sock::NetworkToHost16(LocalAddress(client.Handle()).port);
        EXPECT_EQ(got.from, family == Families::IPv6 ? Ipv6LoopbackAt(from) : LoopbackAt(from));
        count = 4;
        // The sender goes back in just as Receive gave it, so a host taking both families has to
        // accept a plain IPv4 address as a destination too.
        ASSERT_EQ(host.Send("yes", count, got.from), 0);
        EXPECT_EQ(ReceiveSoon(client).bytes, std::string("yes", 4));
    }
}

TEST(DualStack, ATcpHostAcceptsClientsOfBothFamilies)
{
    NEEDS_IPV6_LOOPBACK();
    std::uint16_t port = FreePort();
    Net host;
    ASSERT_EQ(OpenHost(host, port, Protocol::Tcp), 0);
    for (Families family : {Families::IPv6, Families::IPv4}) {
        Net client;
        ASSERT_EQ(OpenClientOf(client, family, Protocol::Tcp, port), 0);
        EXPECT_EQ(client.State(), NetState::TcpConnected);
        AcceptResult accepted = AcceptSoon(host);
        ASSERT_EQ(accepted.outcome, Accepted::Client);
        EXPECT_EQ(accepted.peer, LocalAddress(client.Handle()));
        std::int32_t count = 3;
        ASSERT_EQ(client.Send("hi", count, sock::Address{}), 0);
        EXPECT_EQ(ReceiveSoon(host).bytes, std::string("hi", 3));
        // Frees the single place; otherwise the client of the second family would be refused.
        host.DropClient();
    }
}

TEST(DualStack, AHostOfOneFamilyIsNotReachedByTheOther)
{
    NEEDS_IPV6_LOOPBACK();
    for (Families only : {Families::IPv4, Families::IPv6}) {
        std::uint16_t port = FreePort();
        Net host;
        ASSERT_EQ(host.Open(port, Protocol::Tcp, only), 0);
        ASSERT_EQ(host.BindHost(), 0);
        EXPECT_EQ(host.Takes(), only);
        Families other = only == Families::IPv4 ? Families::IPv6 : Families::IPv4;
        Net client;
        // Nothing listens on this port for the other family, so the system refuses the connection
        // as it would at a closed port.
        EXPECT_EQ(OpenClientOf(client, other, Protocol::Tcp, port),
                  MakeStatus(10061, NetErrorKind::Connect));
        Net same;
        // Shows that the host was listening all the time, so the refusal above came from the
        // family and not from a missing listener.
        EXPECT_EQ(OpenClientOf(same, only, Protocol::Tcp, port), 0);
    }
}

TEST(TcpClient, AwaitConnectGivesARefusalAndLeavesTheClientWaiting)
{
    Net client;
    // FreePort gives a port with no listener. The refusal may come from Connect or from
    // AwaitConnect, and OpenClientOf returns either one.
    EXPECT_EQ(OpenClientOf(client, Families::IPv4, Protocol::Tcp, FreePort()),
              MakeStatus(10061, NetErrorKind::Connect));
    EXPECT_EQ(client.State(), NetState::TcpWaiting);
}

}  // namespace
