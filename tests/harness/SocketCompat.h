// The BSD socket calls the test peers use, under one set of names for
// POSIX and for Winsock.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

namespace harness::compat {
using Socket = SOCKET;
using Length = int;
constexpr Socket NO_SOCKET = INVALID_SOCKET;
constexpr int NO_SIGNAL = 0;
inline int LastError()
{
    return WSAGetLastError();
}
inline int CloseSocket(Socket s)
{
    return closesocket(s);
}
inline int Poll(pollfd* fds, unsigned count, int ms)
{
    return WSAPoll(fds, count, ms);
}
// Wine marks its ntdll with an export of its own.
inline bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
// Winsock needs starting once in each process.
inline void Start()
{
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
}  // namespace harness::compat
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harness::compat {
using Socket = int;
using Length = socklen_t;
constexpr Socket NO_SOCKET = -1;
constexpr int NO_SIGNAL = MSG_NOSIGNAL;
inline int LastError()
{
    return errno;
}
inline int CloseSocket(Socket s)
{
    return close(s);
}
inline int Poll(pollfd* fds, unsigned count, int ms)
{
    return poll(fds, count, ms);
}
inline void Start()
{
}
inline bool UnderWine()
{
    return false;
}
}  // namespace harness::compat
#endif
