#include "Strangers.h"

#include <chrono>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;
constexpr char REFUSAL_3[] = {0, 1, 3};

bool SetNonBlocking(compat::Socket s)
{
#ifdef _WIN32
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
#else
    int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

bool ConnectUnderWay(int error)
{
#ifdef _WIN32
    return error == WSAEWOULDBLOCK;
#else
    return error == EINPROGRESS;
#endif
}

bool NothingYet(int error)
{
#ifdef _WIN32
    return error == WSAEWOULDBLOCK;
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

struct Connection {
    compat::Socket fd = compat::NO_SOCKET;
    bool connected = false;
    std::string received;
    Clock::time_point retryAt{};  // after a connect that failed
};

// A connection from `from` (port chosen at connect), under way.
compat::Socket OpenFrom(const sockaddr_in& from, const sockaddr_in& to)
{
    compat::Socket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == compat::NO_SOCKET)
        return s;
#ifdef IP_BIND_ADDRESS_NO_PORT
    // The port is chosen at connect, for this host alone: thousands of
    // connections opened again at once would spend every port otherwise.
    int on = 1;
    setsockopt(s, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
#endif
    if (bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 || !SetNonBlocking(s)) {
        compat::CloseSocket(s);
        return compat::NO_SOCKET;
    }
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        !ConnectUnderWay(compat::LastError())) {
        compat::CloseSocket(s);
        return compat::NO_SOCKET;
    }
    return s;
}

}  // namespace

Strangers::Strangers(std::uint16_t hostPort, int count, Kind kind, Millis limit, std::string from)
{
    compat::Start();
    thread = std::thread([=, this] { Run(hostPort, count, kind, limit, from); });
}

Strangers::~Strangers()
{
    Stop();
}

void Strangers::Stop()
{
    stop = true;
    if (thread.joinable())
        thread.join();
}

void Strangers::Run(std::uint16_t hostPort, int count, Kind kind, Millis limit, std::string from)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(hostPort);
    inet_pton(AF_INET, "127.0.0.1", &host.sin_addr);

    std::vector<Connection> connections(static_cast<std::size_t>(count));
    std::vector<pollfd> polled(connections.size());
    const Clock::time_point end = Clock::now() + limit;
    while (!stop && Clock::now() < end) {
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            if (c.fd == compat::NO_SOCKET && now >= c.retryAt) {
                c = Connection{};
                c.fd = OpenFrom(local, host);
                if (c.fd == compat::NO_SOCKET) {
                    // A port or a buffer short for a moment: try again soon.
                    c.retryAt = now + Millis(10);
                    if (opened == 0)
                        failed = true;
                }
            }
            short wanted = c.connected ? POLLIN : POLLOUT;
            polled[i] = {c.fd, c.fd == compat::NO_SOCKET ? short(0) : wanted, 0};
        }
        if (compat::Poll(polled.data(), static_cast<unsigned>(polled.size()), 10) <= 0)
            continue;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            short events = polled[i].revents;
            if (c.fd == compat::NO_SOCKET || events == 0)
                continue;
            if (!c.connected) {
                int error = 0;
                compat::Length length = sizeof error;
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
                if (error != 0 || (events & (POLLERR | POLLHUP)) != 0) {
                    compat::CloseSocket(c.fd);
                    c.fd = compat::NO_SOCKET;
                    c.retryAt = Clock::now() + Millis(10);
                    continue;
                }
                c.connected = true;
                ++opened;
                failed = false;
                if (kind == Kind::OneByte)
                    send(c.fd, "x", 1, compat::NO_SIGNAL);
                continue;
            }
            char buffer[64];
            int got = static_cast<int>(recv(c.fd, buffer, sizeof buffer, 0));
            if (got > 0) {
                c.received.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && NothingYet(compat::LastError()))
                continue;
            // The host ended it: at once again.
            if (got == 0 && c.received == std::string(REFUSAL_3, sizeof REFUSAL_3))
                ++refused;
            else
                ++bare;
            compat::CloseSocket(c.fd);
            c.fd = compat::NO_SOCKET;
        }
    }
    for (Connection& c : connections)
        if (c.fd != compat::NO_SOCKET)
            compat::CloseSocket(c.fd);
}

}  // namespace harness
