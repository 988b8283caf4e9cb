#include "Peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool Readable(int fd, Millis limit)
{
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

UdpPeer::UdpPeer()
{
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
}

UdpPeer::~UdpPeer()
{
    close(fd);
}

bool UdpPeer::SendTo(std::uint16_t hostPort, std::string_view datagram)
{
    sockaddr_in host = Loopback(hostPort);
    return sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&host),
                  sizeof host) == static_cast<ssize_t>(datagram.size());
}

std::optional<std::string> UdpPeer::Receive(Millis limit)
{
    if (!Readable(fd, limit))
        return std::nullopt;
    char buffer[65536];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
}

TcpPeer::~TcpPeer()
{
    Close();
}

int TcpPeer::TryConnect(std::uint16_t hostPort)
{
    Close();
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in host = Loopback(hostPort);
    if (connect(fd, reinterpret_cast<sockaddr*>(&host), sizeof host) == 0)
        return 0;
    int error = errno;
    Close();
    return error;
}

bool TcpPeer::Connect(std::uint16_t hostPort, Millis limit)
{
    // The host listens only from its first poll on.
    auto deadline = Clock::now() + limit;
    while (TryConnect(hostPort) != 0) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Millis(5));
    }
    return true;
}

bool TcpPeer::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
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
    while (got.size() < count) {
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0 || !Readable(fd, left))
            break;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

bool TcpPeer::ClosedByHost(Millis limit)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0 || !Readable(fd, left))
            return false;
        char buffer[4096];
        if (recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

void TcpPeer::Close()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void TcpPeer::Reset()
{
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

}  // namespace harness
