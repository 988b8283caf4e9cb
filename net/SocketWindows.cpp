// The socket operations over Windows Sockets 2.2.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <iphlpapi.h>

#include <cstring>

#include "NetStatus.h"
#include "Socket.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace sock {
namespace {

int startCount = 0;

SOCKET Native(Handle socket)
{
    return static_cast<SOCKET>(socket);
}

sockaddr_in ToSockaddr(const Address& address)
{
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = address.port;
    record.sin_addr.s_addr = address.ip;
    return record;
}

bool IsDatagram(SOCKET socket)
{
    int type = 0;
    int length = sizeof type;
    return getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0 &&
           type == SOCK_DGRAM;
}

bool IsListening(SOCKET socket)
{
    BOOL listening = FALSE;
    int length = sizeof listening;
    return getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening),
                      &length) == 0 &&
           listening;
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

}  // namespace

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

int Open(Type type, Handle& out)
{
    out = INVALID_HANDLE;
    SOCKET socket = type == Type::Datagram ? ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)
                                           : ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return WSAGetLastError();
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    if (type == Type::Datagram)
        IgnoreUnreachablePeers(socket);
    out = static_cast<Handle>(socket);
    return 0;
}

int SetNonBlocking(Handle socket)
{
    u_long mode = 1;
    if (ioctlsocket(Native(socket), FIONBIO, &mode) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

int SetReceiveBuffer(Handle socket, int bytes)
{
    if (setsockopt(Native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                   sizeof bytes) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

int Bind(Handle socket, const Address& local)
{
    sockaddr_in record = ToSockaddr(local);
    if (bind(Native(socket), reinterpret_cast<sockaddr*>(&record), sizeof record) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

int Listen(Handle socket, int backlog)
{
    if (listen(Native(socket), backlog) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

int Accept(Handle listener, Handle& out)
{
    out = INVALID_HANDLE;
    SOCKET socket = accept(Native(listener), nullptr, nullptr);
    if (socket == INVALID_SOCKET)
        return WSAGetLastError();
    out = static_cast<Handle>(socket);
    return 0;
}

int SendTo(Handle socket, const char* data, int length, const Address& to, int& sent)
{
    sent = 0;
    // Windows refuses these itself; Wine passes them on to its host.
    if ((to.ip == 0 || to.port == 0) && IsDatagram(Native(socket)))
        return WSAEADDRNOTAVAIL;
    sockaddr_in record = ToSockaddr(to);
    int result = sendto(Native(socket), data, length, 0, reinterpret_cast<sockaddr*>(&record),
                        sizeof record);
    if (result == SOCKET_ERROR) {
        int error = WSAGetLastError();
        // Windows says a listening socket is not connected; Wine reports a
        // reset, though no connection was ever there.
        if (error == WSAECONNRESET && IsListening(Native(socket)))
            error = WSAENOTCONN;
        return error;
    }
    sent = result;
    return 0;
}

int ReceiveFrom(Handle socket, char* buffer, int capacity, Address& from, int& received)
{
    received = 0;
    sockaddr_in record{};
    int length = sizeof record;
    int result = recvfrom(Native(socket), buffer, capacity, 0, reinterpret_cast<sockaddr*>(&record),
                          &length);
    if (result == SOCKET_ERROR)
        return WSAGetLastError();
    if (length >= static_cast<int>(sizeof record) && record.sin_family == AF_INET) {
        from.ip = record.sin_addr.s_addr;
        from.port = record.sin_port;
    }
    received = result;
    return 0;
}

int Close(Handle socket)
{
    if (closesocket(Native(socket)) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

int HostName(char* name, int size)
{
    if (gethostname(name, size) == SOCKET_ERROR) {
        name[0] = '\0';
        return WSAGetLastError();
    }
    name[size - 1] = '\0';
    return 0;
}

int LookupIPv4(const char* name, std::vector<std::uint32_t>& addresses)
{
    addresses.clear();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    int result = getaddrinfo(name, nullptr, &hints, &list);
    if (result != 0)
        return result;  // EAI_* are Windows Sockets numbers here
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr)
            addresses.push_back(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
    }
    freeaddrinfo(list);
    return 0;
}

int InterfaceIPv4(std::vector<std::uint32_t>& addresses)
{
    addresses.clear();
    ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> storage(16 * 1024);
    ULONG size = static_cast<ULONG>(storage.size());
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
    ULONG result = GetAdaptersAddresses(AF_INET, flags, nullptr, list, &size);
    if (result == ERROR_BUFFER_OVERFLOW) {
        storage.resize(size);
        list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
        result = GetAdaptersAddresses(AF_INET, flags, nullptr, list, &size);
    }
    if (result != NO_ERROR)
        return static_cast<int>(result);
    for (IP_ADAPTER_ADDRESSES* adapter = list; adapter; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address && address->sa_family == AF_INET)
                addresses.push_back(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
        }
    }
    return 0;
}

std::uint16_t HostToNetwork16(std::uint16_t value)
{
    return htons(value);
}

std::uint32_t HostToNetwork32(std::uint32_t value)
{
    return htonl(value);
}

std::uint32_t ParseDotted(const char* text)
{
    return inet_addr(text);
}

void FormatDotted(std::uint32_t ip, char (&text)[ADDRESS_TEXT_SIZE])
{
    in_addr address{};
    address.s_addr = ip;
    const char* dotted = inet_ntoa(address);
    text[0] = '\0';
    if (dotted)
        strncpy_s(text, sizeof text, dotted, _TRUNCATE);
}

}  // namespace sock
