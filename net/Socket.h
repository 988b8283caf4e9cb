// The few socket operations the endpoint needs, over the platform's own
// socket layer. Every call that can fail returns 0 or the Windows Sockets
// error number of the failure, whatever the platform.
#pragma once

#include <cstdint>
#include <vector>

namespace sock {

// A socket handle, wide enough for a Winsock SOCKET and a POSIX descriptor.
using Handle = std::uintptr_t;
constexpr Handle INVALID_HANDLE = ~Handle{0};

enum class Type { Datagram, Stream };

// An IPv4 address and port, both in network byte order.
struct Address {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
};

constexpr int ADDRESS_TEXT_SIZE = 16;  // "255.255.255.255" and its NUL

int Startup();
void Cleanup();
int StartupCount();  // starts not yet matched by a clean-up

int Open(Type type, Handle& out);
int SetNonBlocking(Handle socket);
int SetReceiveBuffer(Handle socket, int bytes);
int Bind(Handle socket, const Address& local);
int Listen(Handle socket, int backlog);
int Accept(Handle listener, Handle& out);  // the new socket does not block
int SendTo(Handle socket, const char* data, int length, const Address& to, int& sent);
// Fills from only when the socket layer reports a sender (datagrams).
int ReceiveFrom(Handle socket, char* buffer, int capacity, Address& from, int& received);
int Close(Handle socket);

int HostName(char* name, int size);
int LookupIPv4(const char* name, std::vector<std::uint32_t>& addresses);
int InterfaceIPv4(std::vector<std::uint32_t>& addresses);

std::uint16_t HostToNetwork16(std::uint16_t value);
std::uint32_t HostToNetwork32(std::uint32_t value);
std::uint32_t ParseDotted(const char* text);  // all ones when not an address
void FormatDotted(std::uint32_t ip, char (&text)[ADDRESS_TEXT_SIZE]);

}  // namespace sock
