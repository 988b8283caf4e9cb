// The socket operations that Windows Sockets 2.2 does its own way.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <iphlpapi.h>

#include <cstring>

#include "SocketPlatform.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace sock {

namespace platform {

int LastError()
{
    return WSAGetLastError();
}

int FromNative(int error)
{
    return error;
}

int GetAddressInfo(const char* name, const addrinfo* hints, addrinfo** list)
{
    // EAI_* are Windows Sockets numbers here, but not all of them have a
    // text (EAI_MEMORY is 8); those count as the resolver's own failure.
    int error = getaddrinfo(name, nullptr, hints, list);
    return error == 0 || HasErrorText(error) ? error : WsaError::NoRecovery;
}

}  // namespace platform

namespace {

int startCount = 0;

int SetNonBlocking(SOCKET socket)
{
    u_long mode = 1;
    if (ioctlsocket(socket, FIONBIO, &mode) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

// Without this, an ICMP "port unreachable" for an earlier datagram fails the
// next receive with WSAECONNRESET, though nothing is wrong with the socket.
void IgnoreUnreachablePeers(SOCKET socket)
{
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
             nullptr);
}

// Calls take with each unicast address of the family on every adapter that
// is up; none is no failure. Two calls when the first guess of the size is
// short.
template <typename Take>
int EachUnicastAddress(ULONG family, Take take)
{
    ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> storage(16 * 1024);
    ULONG size = static_cast<ULONG>(storage.size());
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
    ULONG result = GetAdaptersAddresses(family, flags, nullptr, list, &size);
    if (result == ERROR_BUFFER_OVERFLOW) {
        storage.resize(size);
        list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
        result = GetAdaptersAddresses(family, flags, nullptr, list, &size);
    }
    if (result == ERROR_NO_DATA)
        return 0;
    if (result != NO_ERROR)
        return static_cast<int>(result);
    for (IP_ADAPTER_ADDRESSES* adapter = list; adapter; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address && address->sa_family == family)
                take(*unicast, address);
        }
    }
    return 0;
}

}  // namespace

using platform::Raw;
using platform::ToNative;

int Startup()
{
    WSADATA wsaData;
    int result = WSAStartup(MAKEWORD(2, 2), &wsaData);
    if (result == 0)
        ++startCount;
    return result;
}

void Cleanup()
{
    if (WSACleanup() == 0)
        --startCount;
}

int StartupCount()
{
    return startCount;
}

int Open(Type type, Family family, Handle& out)
{
    out = INVALID_HANDLE;
    // socket() makes an inheritable socket; clearing the flag afterwards can
    // fail where a layered provider stands between handle and driver.
    constexpr DWORD FLAGS = WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT;
    int domain = family == Family::IPv4 ? AF_INET : AF_INET6;
    SOCKET socket = type == Type::Datagram
                        ? WSASocketW(domain, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, FLAGS)
                        : WSASocketW(domain, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, FLAGS);
    if (socket == INVALID_SOCKET)
        return WSAGetLastError();
    // Winsock has no flag to create a socket that does not block.
    if (int error = SetNonBlocking(socket)) {
        closesocket(socket);
        return error;
    }
    if (type == Type::Datagram)
        IgnoreUnreachablePeers(socket);
    out = static_cast<Handle>(socket);
    return 0;
}

int SetIPv6Only(Handle socket, bool only)
{
    DWORD value = only ? 1 : 0;
    if (setsockopt(ToNative(socket), IPPROTO_IPV6, IPV6_V6ONLY,
                   reinterpret_cast<const char*>(&value), sizeof value) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

// A connect that fails is reported in the exception set; WSAPoll, before
// Windows 10 2004, reports it not at all.
int WaitConnect(Handle socket, int timeoutMs, bool& ended)
{
    ended = false;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(ToNative(socket), &writable);
    FD_SET(ToNative(socket), &failed);
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    int result = select(0, nullptr, &writable, &failed, &limit);
    if (result == SOCKET_ERROR)
        return WSAGetLastError();
    ended = result > 0;
    return 0;
}

// Without it, any program that sets SO_REUSEADDR may bind the host's port
// and take its clients, even while the host listens.
int ClaimPort(Handle socket)
{
    BOOL on = TRUE;
    if (setsockopt(ToNative(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

// Winsock clamps a plain backlog to 200; asked through this hint it takes
// what is asked, up to 65535 (Windows 8 and later). MinGW-w64's headers
// lack the macro, which is the backlog negated.
constexpr int SomaxconnHint(int backlog)
{
    return -backlog;
}

int Listen(Handle socket, int backlog)
{
    if (listen(ToNative(socket), SomaxconnHint(backlog)) == SOCKET_ERROR)
        return platform::LastError();
    return 0;
}

// Sockets are handles, which Windows bounds by memory alone: there is no
// limit to raise.
std::optional<std::size_t> RaiseSocketLimit()
{
    return std::nullopt;
}

int Accept(Handle listener, Handle& out, Address& peer)
{
    out = INVALID_HANDLE;
    platform::Record record{};
    int length = sizeof record;
    SOCKET socket = accept(ToNative(listener), Raw(record), &length);
    if (socket == INVALID_SOCKET)
        return WSAGetLastError();
    // The accepted socket takes the listener's mode, and its event selection
    // too, which already keeps it from blocking; it is set here all the same
    // so that nothing rests on what the listener was given.
    if (int error = SetNonBlocking(socket)) {
        closesocket(socket);
        return error;
    }
    // Whether it takes the listener's inheritance is not written anywhere.
    // This fails only behind a layered provider, where nothing else would do.
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    platform::FromRecord(record, length, peer);
    out = static_cast<Handle>(socket);
    return 0;
}

int Close(Handle socket)
{
    if (closesocket(ToNative(socket)) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

int ReceiveFrom(Handle socket, char* buffer, int capacity, Address& from, int& received)
{
    received = 0;
    platform::Record record{};
    int length = sizeof record;
    int result = recvfrom(ToNative(socket), buffer, capacity, 0, Raw(record), &length);
    if (result == SOCKET_ERROR) {
        int error = WSAGetLastError();
        // A datagram too large for the buffer is taken all the same, and its
        // sender named.
        if (error == WSAEMSGSIZE)
            platform::FromRecord(record, length, from);
        return error;
    }
    platform::FromRecord(record, length, from);
    received = result;
    return 0;
}

// WSARecvMsg takes one datagram, as recvfrom does; Wine has no call that
// takes more.
const int RECEIVE_BATCH = 1;

int ReceiveBatch(Handle socket, char* buffers, int capacity, Datagram* out, int& taken)
{
    taken = 0;
    out[0] = {};
    int error = ReceiveFrom(socket, buffers, capacity, out[0].from, out[0].length);
    if (error == WSAEMSGSIZE) {
        out[0].tooLarge = true;
        out[0].length = capacity;
    } else if (error) {
        return error;
    }
    taken = 1;
    return 0;
}

int InterfaceIPv4(std::vector<std::uint32_t>& addresses)
{
    addresses.clear();
    return EachUnicastAddress(
        AF_INET, [&addresses](const IP_ADAPTER_UNICAST_ADDRESS&, const sockaddr* address) {
            addresses.push_back(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
        });
}

int InterfaceIPv6(std::vector<InterfaceAddress6>& addresses)
{
    addresses.clear();
    return EachUnicastAddress(
        AF_INET6, [&addresses](const IP_ADAPTER_UNICAST_ADDRESS& unicast, const sockaddr* address) {
            InterfaceAddress6 entry;
            std::memcpy(entry.ip.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,
                        entry.ip.size());
            // A privacy address's interface identifier is drawn at random.
            entry.temporary = unicast.SuffixOrigin == IpSuffixOriginRandom;
            // Only a preferred address is for new connections: the others are
            // tentative, duplicate, deprecated or invalid.
            entry.deprecated =
                unicast.DadState != IpDadStatePreferred || unicast.PreferredLifetime == 0;
            addresses.push_back(entry);
        });
}

}  // namespace sock
