// What the Winsock probes share: a loopback address, the Wine check, and
// one line of a probe's answer next to the documented one.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdio>

namespace probe {

inline sockaddr_in Loopback(u_short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = port;
    return address;
}

inline sockaddr* Raw(sockaddr_in& address)
{
    return reinterpret_cast<sockaddr*>(&address);
}

// Starts Winsock and a TCP listener on a free port of ip, with option set
// before its bind (none when 0); address gets where it listens. The
// listener, or INVALID_SOCKET when the probe cannot be made.
inline SOCKET Listen(u_long ip, int option, sockaddr_in& address)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return INVALID_SOCKET;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL on = TRUE;
    if (option)
        setsockopt(listener, SOL_SOCKET, option, reinterpret_cast<const char*>(&on), sizeof on);
    address = Loopback(0);
    address.sin_addr.s_addr = htonl(ip);
    int length = sizeof address;
    if (bind(listener, Raw(address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, Raw(address), &length) != 0)
        return INVALID_SOCKET;
    return listener;
}

// Wine marks its ntdll with an export of its own.
inline const char* WineVersion()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto version = ntdll ? reinterpret_cast<const char* (*)()>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                         : nullptr;
    return version ? version() : nullptr;
}

inline void Heading(const char* what)
{
    const char* wine = WineVersion();
    std::printf("%s\nrunning on %s%s\n\n%-34s %-22s %s\n", what, wine ? "Wine " : "Windows",
                wine ? wine : "", "", "Windows documents", "this system answers");
}

// One row; agrees tells whether the answers are the same.
inline bool Row(const char* what, int documented, const char* documentedName, int answered)
{
    char documentedText[48];
    std::snprintf(documentedText, sizeof documentedText, "%d %s", documented, documentedName);
    bool agrees = documented == answered;
    std::printf("%-34s %-22s %d%s\n", what, documentedText, answered, agrees ? "" : "  (differs)");
    return agrees;
}

}  // namespace probe
