// The few socket operations the endpoint needs, over the platform's own
// socket layer. Every call that can fail returns 0 or the Windows Sockets
// error number of the failure, whatever the platform. Each wraps one call
// of the socket layer, so its error is that call's; where Windows needs
// more than one call for what Linux does in one, the comment says so.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SocketHandle.h"

namespace sock {

enum class Type { Datagram, Stream };

enum class Family : std::uint8_t { IPv4, IPv6 };

// An IPv4 or IPv6 address and port. An IPv4 peer that a dual-stack socket
// names in IPv6 form (::ffff:a.b.c.d) is always held as IPv4, so that one
// peer has one value whichever socket saw it.
struct Address {
    Family family = Family::IPv4;
    // Network byte order: an IPv4 address in the first four bytes and the
    // rest zero, an IPv6 address in all sixteen.
    std::array<std::uint8_t, 16> ip{};
    std::uint16_t port = 0;   // network byte order
    std::uint32_t scope = 0;  // an IPv6 address's zone (interface index), else 0

    // ip4 and port in network byte order.
    static Address IPv4(std::uint32_t ip4, std::uint16_t port);
    static Address IPv6(const std::array<std::uint8_t, 16>& ip6, std::uint16_t port,
                        std::uint32_t scope = 0);
    // The IPv4 address in network byte order; 0 for an IPv6 one.
    std::uint32_t IPv4Bits() const;
    // The wildcard address of the family, with port.
    static Address Any(Family family, std::uint16_t port);
    // The family's wildcard address (also in IPv6 form), or port 0.
    bool IsWildcard() const;
    // The IPv6 form of an IPv4 address (::ffff:a.b.c.d), which is how a
    // dual-stack socket is told of an IPv4 peer; an IPv6 address as it is.
    Address Mapped() const;

    friend auto operator<=>(const Address&, const Address&) = default;
};

// "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", a zone ("%4294967295")
// and the NUL.
constexpr int ADDRESS_TEXT_SIZE = 46 + 11;

int Startup();
void Cleanup();
int StartupCount();  // starts not yet matched by a clean-up

// A socket of the family that does not block and that child processes do
// not inherit. Linux makes it so in the one socket call; Windows creates it
// without inheritance, then switches it to non-blocking with ioctlsocket,
// and turns off the reset report of datagram sockets (see
// SocketWindows.cpp).
int Open(Type type, Family family, Handle& out);
// An IPv6 socket: only is whether it takes IPv6 alone, or IPv4 peers too
// (as ::ffff:a.b.c.d). Each system has its own default; set it always.
int SetIPv6Only(Handle socket, bool only);
int SetReceiveBuffer(Handle socket, int bytes);
// Before a listener's bind: the port is to be this socket's alone.
int ClaimPort(Handle socket);
int Bind(Handle socket, const Address& local);
int Listen(Handle socket, int backlog);
// Raises the descriptors this process may open to the most the system
// lets it (RLIMIT_NOFILE's hard limit): the limit then, or none where
// there is no such limit (Windows) or it is unlimited.
std::optional<std::size_t> RaiseSocketLimit();
// The new socket does not block and is not inherited, like one of Open's;
// peer is the client's address. 10035 when no client is waiting.
int Accept(Handle listener, Handle& out, Address& peer);
// 0 when connected at once, 10036 while the connect is under way, else the
// failure. The wildcard address and port 0 are refused with 10049 on every
// platform, as Winsock does.
int Connect(Handle socket, const Address& remote);
// Waits up to timeoutMs for a connect under way to end (the socket
// writable, or failed); ended says whether it did. One poll (select on
// Windows, whose WSAPoll misses a connect that fails).
int WaitConnect(Handle socket, int timeoutMs, bool& ended);
// The outcome of a connect that did not block: 0 while it is still under
// way or when it succeeded (PeerAddress tells them apart), else its error.
int PendingError(Handle socket, int& error);
int PeerAddress(Handle socket, Address& peer);
// The address and port the socket is bound to.
int LocalAddress(Handle socket, Address& local);
// The next close of the socket resets the connection instead of ending it.
int SetResetOnClose(Handle socket);
// A stream sends no more (its peer reads the end) and still receives.
int ShutdownSending(Handle socket);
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
// What a batched receive took of one datagram.
struct Datagram {
    Address from;
    int length = 0;         // bytes in its buffer
    bool tooLarge = false;  // larger than its buffer, whose rest is lost
};
// The most datagrams one ReceiveBatch takes: several where the system reads
// them in one call (Linux's recvmmsg), else one (Winsock's WSARecvMsg, as
// Wine offers it, takes one).
extern const int RECEIVE_BATCH;
// Up to RECEIVE_BATCH datagrams, the i-th into buffers + i * capacity, each
// checked on its own for being larger than capacity; taken says how many.
// 10035 when none was there; a failure with none taken is that failure.
int ReceiveBatch(Handle socket, char* buffers, int capacity, Datagram* out, int& taken);
// What a connected stream has; received 0 means the peer has closed.
int Receive(Handle socket, char* buffer, int capacity, int& received);

// Which families a name may be looked up for.
enum class Lookup { Both, IPv4, IPv6 };

int HostName(char* name, int size);
// The addresses a name has, in the resolver's order, port 0; an IPv4
// address in IPv6 form is given as IPv4. A failure is one of 11001 to 11004,
// or a socket error number with a text of its own.
int LookupAddresses(const char* name, Lookup families, std::vector<Address>& addresses);
int InterfaceIPv4(std::vector<std::uint32_t>& addresses);

// An IPv6 address of one of the machine's interfaces that are up, with
// what the system says of its state.
struct InterfaceAddress6 {
    std::array<std::uint8_t, 16> ip{};
    bool temporary = false;   // a privacy address that changes over time
    bool deprecated = false;  // not to be used for new connections, or not yet valid
};
int InterfaceIPv6(std::vector<InterfaceAddress6>& addresses);

std::uint16_t HostToNetwork16(std::uint16_t value);
std::uint16_t NetworkToHost16(std::uint16_t value);
std::uint32_t HostToNetwork32(std::uint32_t value);
// Strict dotted decimal, four parts ("127.1" and "0x7f.0.0.1" are not).
bool ParseDotted(const char* text, std::uint32_t& ip);
void FormatDotted(std::uint32_t ip, char (&text)[ADDRESS_TEXT_SIZE]);
// "192.0.2.5" or "2001:db8::5", with "%N" after a zone's address.
void FormatAddress(const Address& address, char (&text)[ADDRESS_TEXT_SIZE]);
// "127.0.0.1:51234" or "[2001:db8::5]:40000", for the operator's notices.
std::string FormatEndpoint(const Address& address);

}  // namespace sock
