// The few socket operations the endpoint needs, over the platform's own
// socket layer. Every call that can fail returns 0 or the Windows Sockets
// error number of the failure, whatever the platform. Each wraps one call
// of the socket layer, so its error is that call's; where Windows needs
// more than one call for what Linux does in one, the comment says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SocketHandle.h"

namespace sock {

enum class Type { Datagram, Stream };

// An IPv4 address and port, both in network byte order.
struct Address {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;

    friend bool operator==(const Address&, const Address&) = default;
};

constexpr int ADDRESS_TEXT_SIZE = 16;  // "255.255.255.255" and its NUL

int Startup();
void Cleanup();
int StartupCount();  // starts not yet matched by a clean-up

// A socket that does not block and that child processes do not inherit.
// Linux makes it so in the one socket call; Windows creates it without
// inheritance, then switches it to non-blocking with ioctlsocket, and turns
// off the reset report of datagram sockets (see SocketWindows.cpp).
int Open(Type type, Handle& out);
int SetReceiveBuffer(Handle socket, int bytes);
// Before a listener's bind: the port is to be this socket's alone.
int ClaimPort(Handle socket);
int Bind(Handle socket, const Address& local);
int Listen(Handle socket, int backlog);
// The new socket does not block and is not inherited, like one of Open's;
// peer is the client's address. 10035 when no client is waiting.
int Accept(Handle listener, Handle& out, Address& peer);
// 0 when connected at once, 10036 while the connect is under way, else the
// failure. The wildcard address and port 0 are refused with 10049 on every
// platform, as Winsock does.
int Connect(Handle socket, const Address& remote);
// The outcome of a connect that did not block: 0 while it is still under
// way or when it succeeded (PeerAddress tells them apart), else its error.
int PendingError(Handle socket, int& error);
int PeerAddress(Handle socket, Address& peer);
// The next close of the socket resets the connection instead of ending it.
int SetResetOnClose(Handle socket);
int Close(Handle socket);

// A datagram to to; the wildcard address and port 0 are refused with 10049
// on every platform, as Winsock does.
int SendTo(Handle socket, const char* data, int length, const Address& to, int& sent);
// What a connected stream takes of data.
int Send(Handle socket, const char* data, int length, int& sent);
// One datagram. from is filled whenever a datagram was taken off the
// queue, also one larger than capacity, which fails with 10040 (its rest
// is lost; the next call reads the next datagram).
int ReceiveFrom(Handle socket, char* buffer, int capacity, Address& from, int& received);
// What a connected stream has; received 0 means the peer has closed.
int Receive(Handle socket, char* buffer, int capacity, int& received);

int HostName(char* name, int size);
// The addresses a name has for IPv4; a failure is one of 11001 to 11004.
int LookupIPv4(const char* name, std::vector<std::uint32_t>& addresses);
int InterfaceIPv4(std::vector<std::uint32_t>& addresses);

std::uint16_t HostToNetwork16(std::uint16_t value);
std::uint16_t NetworkToHost16(std::uint16_t value);
std::uint32_t HostToNetwork32(std::uint32_t value);
// Strict dotted decimal, four parts ("127.1" and "0x7f.0.0.1" are not).
bool ParseDotted(const char* text, std::uint32_t& ip);
void FormatDotted(std::uint32_t ip, char (&text)[ADDRESS_TEXT_SIZE]);
// "127.0.0.1:51234", for the operator's notices.
std::string FormatEndpoint(const Address& address);

}  // namespace sock
