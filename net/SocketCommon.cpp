// The socket operations that POSIX sockets and Windows Sockets make alike;
// SocketPlatform.h gives the few types and error reports that differ.
#include <string>

#include "SocketPlatform.h"

namespace sock {

namespace platform {

sockaddr_in ToRecord(const Address& address)
{
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = address.port;
    record.sin_addr.s_addr = address.ip;
    return record;
}

void FromRecord(const sockaddr_in& record, Length length, Address& address)
{
    if (length >= static_cast<Length>(sizeof record) && record.sin_family == AF_INET) {
        address.ip = record.sin_addr.s_addr;
        address.port = record.sin_port;
    }
}

}  // namespace platform

namespace {

using platform::CALL_FAILED;
using platform::Length;
using platform::Raw;
using platform::ToNative;

// Windows refuses these itself; Wine passes them on to its host, and Linux
// would deliver to this machine for the wildcard address, and fail port 0
// with another number.
bool IsWildcard(const Address& address)
{
    return address.ip == 0 || address.port == 0;
}

}  // namespace

int SetReceiveBuffer(Handle socket, int bytes)
{
    if (setsockopt(ToNative(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                   sizeof bytes) == CALL_FAILED)
        return platform::LastError();
    return 0;
}

int Bind(Handle socket, const Address& local)
{
    sockaddr_in record = platform::ToRecord(local);
    if (bind(ToNative(socket), Raw(record), sizeof record) == CALL_FAILED)
        return platform::LastError();
    return 0;
}

int Listen(Handle socket, int backlog)
{
    if (listen(ToNative(socket), backlog) == CALL_FAILED)
        return platform::LastError();
    return 0;
}

int Connect(Handle socket, const Address& remote)
{
    if (IsWildcard(remote))
        return WsaError::AddressNotAvailable;
    sockaddr_in record = platform::ToRecord(remote);
    if (connect(ToNative(socket), Raw(record), sizeof record) == CALL_FAILED) {
        int error = platform::LastError();
        return error == platform::CONNECT_UNDER_WAY ? WsaError::InProgress : error;
    }
    return 0;
}

int PendingError(Handle socket, int& error)
{
    error = 0;
    int value = 0;
    Length length = sizeof value;
    if (getsockopt(ToNative(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&value),
                   &length) == CALL_FAILED)
        return platform::LastError();
    error = platform::FromNative(value);
    return 0;
}

int PeerAddress(Handle socket, Address& peer)
{
    sockaddr_in record{};
    Length length = sizeof record;
    if (getpeername(ToNative(socket), Raw(record), &length) == CALL_FAILED)
        return platform::LastError();
    platform::FromRecord(record, length, peer);
    return 0;
}

int SetResetOnClose(Handle socket)
{
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    if (setsockopt(ToNative(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                   sizeof abort) == CALL_FAILED)
        return platform::LastError();
    return 0;
}

int SendTo(Handle socket, const char* data, int length, const Address& to, int& sent)
{
    sent = 0;
    if (IsWildcard(to))
        return WsaError::AddressNotAvailable;
    sockaddr_in record = platform::ToRecord(to);
    platform::IoResult result =
        sendto(ToNative(socket), data, static_cast<platform::IoLength>(length),
               platform::SEND_FLAGS, Raw(record), sizeof record);
    if (result == CALL_FAILED)
        return platform::LastError();
    sent = static_cast<int>(result);
    return 0;
}

int Send(Handle socket, const char* data, int length, int& sent)
{
    sent = 0;
    platform::IoResult result =
        send(ToNative(socket), data, static_cast<platform::IoLength>(length), platform::SEND_FLAGS);
    if (result == CALL_FAILED)
        return platform::LastError();
    sent = static_cast<int>(result);
    return 0;
}

int Receive(Handle socket, char* buffer, int capacity, int& received)
{
    received = 0;
    platform::IoResult result =
        recv(ToNative(socket), buffer, static_cast<platform::IoLength>(capacity), 0);
    if (result == CALL_FAILED)
        return platform::LastError();
    received = static_cast<int>(result);
    return 0;
}

int HostName(char* name, int size)
{
    if (gethostname(name, static_cast<platform::IoLength>(size)) == CALL_FAILED) {
        name[0] = '\0';
        return platform::LastError();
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
    if (int error = platform::GetAddressInfo(name, &hints, &list))
        return error;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr)
            addresses.push_back(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
    }
    freeaddrinfo(list);
    return 0;
}

std::uint16_t HostToNetwork16(std::uint16_t value)
{
    return htons(value);
}

std::uint16_t NetworkToHost16(std::uint16_t value)
{
    return ntohs(value);
}

std::uint32_t HostToNetwork32(std::uint32_t value)
{
    return htonl(value);
}

bool ParseDotted(const char* text, std::uint32_t& ip)
{
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1)
        return false;
    ip = address.s_addr;
    return true;
}

void FormatDotted(std::uint32_t ip, char (&text)[ADDRESS_TEXT_SIZE])
{
    in_addr address{};
    address.s_addr = ip;
    // It fails only on a buffer too short, which sixteen bytes are not.
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        text[0] = '\0';
}

std::string FormatEndpoint(const Address& address)
{
    char dotted[ADDRESS_TEXT_SIZE];
    FormatDotted(address.ip, dotted);
    return std::string(dotted) + ':' + std::to_string(NetworkToHost16(address.port));
}

}  // namespace sock
