// Inside the socket layer: what SocketCommon.cpp needs from the platform's
// file (SocketPosix.cpp or SocketWindows.cpp). The BSD calls keep their
// names on both; their types, flags and error reports differ.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <cstddef>

#include "NetStatus.h"
#include "Socket.h"

namespace sock::platform {

#ifdef _WIN32
using Native = SOCKET;
using Length = int;    // of an address record or an option
using IoLength = int;  // of the bytes of a send or a receive
using IoResult = int;
constexpr int SEND_FLAGS = 0;
// A connect that does not block is under way.
constexpr int CONNECT_UNDER_WAY = WSAEWOULDBLOCK;
constexpr int SHUT_SENDING = SD_SEND;
#else
using Native = int;
using Length = socklen_t;
using IoLength = std::size_t;
using IoResult = ssize_t;
// A send on a stream the peer has reset must fail, not raise SIGPIPE.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
constexpr int CONNECT_UNDER_WAY = WsaError::InProgress;
constexpr int SHUT_SENDING = SHUT_WR;
#endif

constexpr int CALL_FAILED = -1;  // SOCKET_ERROR, and POSIX's -1

inline Native ToNative(Handle socket)
{
    return static_cast<Native>(socket);
}

// An address record of either family, the size the system calls take.
union Record {
    sockaddr base;
    sockaddr_in v4;
    sockaddr_in6 v6;
};

inline sockaddr* Raw(Record& record)
{
    return &record.base;
}

// The error of the call that just failed, as a Windows Sockets number.
int LastError();
// An error number the platform reported in a value (SO_ERROR), likewise.
int FromNative(int error);
// getaddrinfo, with its failure as one of the Windows numbers 11001 to 11004.
int GetAddressInfo(const char* name, const addrinfo* hints, addrinfo** list);

// From SocketCommon.cpp, for the platform files.
// The record of address, and its length in length.
Record ToRecord(const Address& address, Length& length);
// Fills address when the record holds an address of its family in length
// bytes, and says whether it did; an IPv4 address in IPv6 form becomes IPv4.
bool FromRecord(const Record& record, Length length, Address& address);

}  // namespace sock::platform
