/*
 * Opens the sockets that tests use as the far end of a chat host or client on loopback, picks
 * ports, and reads the waits from the environment. Receiving and accepting poll before the
 * blocking call, so a silent other end costs the limit instead of a hang. The TCP reads turn their
 * limit into a deadline first, so data trickling in does not extend it. An accepted socket passes
 * from the listener to a TcpPeer, which closes it from then on.
 */
#include "Loopback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;
using compat::CloseSocket;
using compat::Socket;

// Unset, non-numeric, zero and negative values all give the fallback. Parsing stops at the first
// non-digit, so "250ms" counts as 250.
Millis EnvMillis(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    long parsed = value ? std::strtol(value, nullptr, 10) : 0;
    return Millis(parsed > 0 ? parsed : fallback);
}

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

sockaddr* Raw(sockaddr_in& address)
{
    return reinterpret_cast<sockaddr*>(&address);
}

// Also true at end of stream or on a socket error, which the read that follows then reports. A
// negative limit would make poll wait without end, so the TCP loops check the time left first.
bool Readable(Socket fd, Millis limit)
{
    pollfd watched{};
    watched.fd = fd;
    watched.events = POLLIN;
    return compat::Poll(&watched, 1, static_cast<int>(limit.count())) > 0;
}

Socket NewSocket(int type)
{
    compat::Start();
    return socket(AF_INET, type, 0);
}

}  // namespace

#ifndef CHAT_STARTUP_WAIT_DEFAULT
// The build may define another default; the environment variable still overrides it at run time.
#define CHAT_STARTUP_WAIT_DEFAULT 5000
#endif
#ifndef CHAT_REPLY_WAIT_DEFAULT
#define CHAT_REPLY_WAIT_DEFAULT 3000
#endif

Millis StartupWait()
{
    return EnvMillis("CHAT_STARTUP_WAIT_MS", CHAT_STARTUP_WAIT_DEFAULT);
}

Millis ReplyWait()
{
    return EnvMillis("CHAT_REPLY_WAIT_MS", CHAT_REPLY_WAIT_DEFAULT);
}

std::uint16_t FreePort()
{
    // A port below the systems' ephemeral ranges (Linux's from 32768,
    // Windows' from 49152), which no socket bound to port 0 is ever given:
    // one the system hands out could go to another test's socket between
    // this check and the host's bind. Drawn at random, so that tests running
    // side by side seldom try the same one; free for TCP and UDP alike.
    static std::minstd_rand draw(std::random_device{}());
    std::uniform_int_distribution<int> below(20000, 32767);
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto port = static_cast<std::uint16_t>(below(draw));
        Socket tcp = NewSocket(SOCK_STREAM);
        sockaddr_in address = Loopback(port);
        bool free = bind(tcp, Raw(address), sizeof address) == 0;
        Socket udp = NewSocket(SOCK_DGRAM);
        sockaddr_in any = address;
        // The wildcard address makes the bind fail if a UDP socket holds the port on whichever
        // local IPv4 address, not just on loopback.
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        free = free && bind(udp, Raw(any), sizeof any) == 0;
        // A dual-stack host binds the port for IPv6 too, and a host of
        // either family may hold it over IPv6 alone.
        for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
            Socket six = socket(AF_INET6, type, 0);
            // Without IPv6 the port is judged by its IPv4 binds alone.
            if (six == compat::NO_SOCKET)
                continue;
            // Otherwise the IPv6 wildcard could claim the IPv4 port too and collide with the two
            // sockets still open above, making a free port look taken.
            int only = 1;
            setsockopt(six, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only),
                       sizeof only);
            sockaddr_in6 any6{};
            any6.sin6_family = AF_INET6;
            any6.sin6_port = htons(port);
            free = free && bind(six, reinterpret_cast<sockaddr*>(&any6), sizeof any6) == 0;
            CloseSocket(six);
        }
        CloseSocket(udp);
        CloseSocket(tcp);
        if (free)
            return port;
    }
    // This records a failure but does not leave the test, so the caller goes on with port 0.
    ADD_FAILURE() << "no free port found";
    return 0;
}

bool HasIPv6Loopback()
{
    compat::Start();
    Socket fd = socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd == compat::NO_SOCKET)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // A system may create IPv6 sockets and yet lack ::1, so only the bind settles it. The port
    // stays 0, which rules out a clash with one in use.
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    CloseSocket(fd);
    return bound;
}

// Binding to port 0 lets the system choose; getsockname then reads the choice back.
UdpPeer::UdpPeer()
{
    fd = NewSocket(SOCK_DGRAM);
    sockaddr_in address = Loopback(0);
    compat::Length length = sizeof address;
    bind(fd, Raw(address), sizeof address);
    getsockname(fd, Raw(address), &length);
    port = ntohs(address.sin_port);
}

UdpPeer::~UdpPeer()
{
    CloseSocket(fd);
}

bool UdpPeer::SendTo(std::uint16_t hostPort, std::string_view datagram)
{
    sockaddr_in host = Loopback(hostPort);
    int length = static_cast<int>(datagram.size());
    return sendto(fd, datagram.data(), length, 0, Raw(host), sizeof host) == length;
}

std::optional<std::string> UdpPeer::Receive(Millis limit)
{
    if (!Readable(fd, limit))
        return std::nullopt;
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut. All
    // peers share it, so two threads must not receive at once.
    static char buffer[65536];
    sockaddr_in from{};
    compat::Length length = sizeof from;
    int got = static_cast<int>(recvfrom(fd, buffer, sizeof buffer, 0, Raw(from), &length));
    // An empty datagram gives 0 and comes back as an empty string, distinct from nothing.
    if (got < 0)
        return std::nullopt;
    senderPort = ntohs(from.sin_port);
    return std::string(buffer, static_cast<std::size_t>(got));
}

TcpPeer::~TcpPeer()
{
    Close();
}

int TcpPeer::TryConnect(std::uint16_t hostPort)
{
    Close();
    fd = NewSocket(SOCK_STREAM);
    // Set before connecting, because the TCP window scale is settled in the handshake.
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                   sizeof receiveBuffer);
    sockaddr_in host = Loopback(hostPort);
    if (connect(fd, Raw(host), sizeof host) == 0)
        return 0;
    // Read before Close, whose own calls could overwrite it.
    int error = compat::LastError();
    Close();
    return error;
}

std::uint16_t TcpPeer::Port() const
{
    sockaddr_in address{};
    compat::Length length = sizeof address;
    getsockname(fd, Raw(address), &length);
    return ntohs(address.sin_port);
}

bool TcpPeer::Connect(std::uint16_t hostPort, Millis limit)
{
    // The host listens only from its first poll on.
    auto deadline = Clock::now() + limit;
    // The deadline is checked only after a failure, so even a zero limit gets one attempt.
    while (TryConnect(hostPort) != 0) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Millis(5));
    }
    return true;
}

bool TcpPeer::Send(std::string_view bytes)
{
    // One send may take only part of the bytes; the rest goes in the next round.
    while (!bytes.empty()) {
        int sent = static_cast<int>(
            send(fd, bytes.data(), static_cast<int>(bytes.size()), compat::NO_SIGNAL));
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string TcpPeer::Receive(std::size_t count, Millis limit)
{
    std::string got;
    auto deadline = Clock::now() + limit;
    // May return more than count: asked for 5 with 12 bytes waiting, it returns all 12.
    while (got.size() < count) {
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0 || !Readable(fd, left))
            break;
        char buffer[4096];
        int n = static_cast<int>(recv(fd, buffer, sizeof buffer, 0));
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void TcpPeer::Close()
{
    if (fd != compat::NO_SOCKET)
        CloseSocket(fd);
    // Makes a second Close harmless, as when the destructor follows an explicit one.
    fd = compat::NO_SOCKET;
}

bool TcpPeer::Closed(Millis limit)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0 || !Readable(fd, left))
            return false;
        char buffer[4096];
        // Queued bytes must be drained first, since the end shows only after them; 0 is an orderly
        // end, a negative result a reset.
        if (recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

TcpListener::TcpListener(std::uint16_t port)
{
    fd = NewSocket(SOCK_STREAM);
    sockaddr_in local = Loopback(port);
    if (bind(fd, Raw(local), sizeof local) != 0 || listen(fd, 4) != 0) {
        CloseSocket(fd);
        // A constructor returns no result, so this marks the failure for Listening, Accept and the
        // destructor.
        fd = compat::NO_SOCKET;
    }
}

TcpListener::~TcpListener()
{
    if (fd != compat::NO_SOCKET)
        CloseSocket(fd);
}

bool TcpListener::Accept(TcpPeer& peer, Millis limit)
{
    if (fd == compat::NO_SOCKET || !Readable(fd, limit))
        return false;
    compat::Socket client = accept(fd, nullptr, nullptr);
    if (client == compat::NO_SOCKET)
        return false;
    // Drops a connection the peer may still hold, which would otherwise leak.
    peer.Close();
    peer.fd = client;
    return true;
}

void TcpPeer::Reset()
{
    // Lingering for zero seconds makes close discard unsent data and send a reset, so it must be
    // set before Close.
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    Close();
}

}  // namespace harness
