// The socket operations that POSIX sockets and Windows Sockets make alike;
// SocketPlatform.h gives the few types and error reports that differ.
#include <cstring>
#include <string>

#include "SocketPlatform.h"

namespace sock {

namespace {

// Wraps the socket calls that both platforms share and converts between Address and the system's
// address records. An address goes out through ToRecord and comes back through FromRecord, which
// turns the ::ffff:a.b.c.d form into plain IPv4, so a peer compares equal whichever kind of socket
// reported it. Address keeps ip and port in network byte order throughout, and only FormatEndpoint
// swaps the port, for display. Each wrapper reads LastError straight after the failing call,
// before another call can replace it.
constexpr std::uint8_t MAPPED_PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool IsMapped(const std::array<std::uint8_t, 16>& ip)
{
    return std::memcmp(ip.data(), MAPPED_PREFIX, sizeof MAPPED_PREFIX) == 0;
}

}  // namespace

Address Address::IPv4(std::uint32_t ip4, std::uint16_t port)
{
    Address address;
    std::memcpy(address.ip.data(), &ip4, sizeof ip4);
    address.port = port;
    return address;
}

Address Address::IPv6(const std::array<std::uint8_t, 16>& ip6, std::uint16_t port,
                      std::uint32_t scope)
{
    Address address;
    address.family = Family::IPv6;
    address.ip = ip6;
    address.port = port;
    address.scope = scope;
    return address;
}

std::uint32_t Address::IPv4Bits() const
{
    std::uint32_t ip4 = 0;
    if (family == Family::IPv4)
        std::memcpy(&ip4, ip.data(), sizeof ip4);
    return ip4;
}

Address Address::Any(Family family, std::uint16_t port)
{
    Address address;
    address.family = family;
    address.port = port;
    return address;
}

// Port 0 alone is enough for true, even with a specific ip. Connect and SendTo use this one test
// to refuse both kinds of unusable destination.
bool Address::IsWildcard() const
{
    if (port == 0)
        return true;
    std::size_t from = family == Family::IPv6 && IsMapped(ip) ? sizeof MAPPED_PREFIX : 0;
    for (std::size_t i = from; i < ip.size(); ++i) {
        if (ip[i] != 0)
            return false;
    }
    return true;
}

// The result keeps scope 0, since an IPv4 address has no zone. FromRecord undoes this form when
// the system hands the address back.
Address Address::Mapped() const
{
    if (family == Family::IPv6)
        return *this;
    Address mapped;
    mapped.family = Family::IPv6;
    std::memcpy(mapped.ip.data(), MAPPED_PREFIX, sizeof MAPPED_PREFIX);
    std::memcpy(mapped.ip.data() + sizeof MAPPED_PREFIX, ip.data(), 4);
    mapped.port = port;
    return mapped;
}

namespace platform {

Record ToRecord(const Address& address, Length& length)
{
    Record record{};
    if (address.family == Family::IPv4) {
        record.v4.sin_family = AF_INET;
        record.v4.sin_port = address.port;
        std::memcpy(&record.v4.sin_addr, address.ip.data(), 4);
        length = sizeof record.v4;
    } else {
        record.v6.sin6_family = AF_INET6;
        record.v6.sin6_port = address.port;
        std::memcpy(&record.v6.sin6_addr, address.ip.data(), 16);
        record.v6.sin6_scope_id = address.scope;
        length = sizeof record.v6;
    }
    return record;
}

// length is what the system call reported, and it is checked before the fields of either form are
// read. A sockaddr_in6 is long enough for the first test as well, so the family decides. On false,
// address keeps its former value.
bool FromRecord(const Record& record, Length length, Address& address)
{
    if (length >= static_cast<Length>(sizeof record.v4) && record.base.sa_family == AF_INET) {
        std::uint32_t ip4;
        std::memcpy(&ip4, &record.v4.sin_addr, sizeof ip4);
        address = Address::IPv4(ip4, record.v4.sin_port);
    } else if (length >= static_cast<Length>(sizeof record.v6) &&
               record.base.sa_family == AF_INET6) {
        std::array<std::uint8_t, 16> ip6;
        std::memcpy(ip6.data(), &record.v6.sin6_addr, ip6.size());
        // Bytes 12 to 15 hold the IPv4 address. The record's scope is dropped, so the result
        // equals the Address an IPv4 socket would give for the same peer.
        if (IsMapped(ip6)) {
            std::uint32_t ip4;
            std::memcpy(&ip4, ip6.data() + sizeof MAPPED_PREFIX, sizeof ip4);
            address = Address::IPv4(ip4, record.v6.sin6_port);
        } else {
            address = Address::IPv6(ip6, record.v6.sin6_port, record.v6.sin6_scope_id);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace platform

namespace {

using platform::CALL_FAILED;
using platform::Length;
using platform::Raw;
using platform::ToNative;

}  // namespace

// This is a request: the system may grant another size and still report success, as Linux does
// when it caps the value at its configured maximum.
int SetReceiveBuffer(Handle socket, int bytes)
{
    if (setsockopt(ToNative(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                   sizeof bytes) == CALL_FAILED)
        return platform::LastError();
    return 0;
}

// Unlike Connect, this accepts the wildcard address and port 0. With port 0 the system picks a
// free port, which LocalAddress then reports.
int Bind(Handle socket, const Address& local)
{
    Length length = 0;
    platform::Record record = platform::ToRecord(local, length);
    if (bind(ToNative(socket), Raw(record), length) == CALL_FAILED)
        return platform::LastError();
    return 0;
}

int Connect(Handle socket, const Address& remote)
{
    // Windows refuses these itself; Wine passes them on to its host, and
    // Linux would connect to this machine for the wildcard address, and
    // fail port 0 with another number.
    if (remote.IsWildcard())
        return WsaError::AddressNotAvailable;
    Length length = 0;
    platform::Record record = platform::ToRecord(remote, length);
    if (connect(ToNative(socket), Raw(record), length) == CALL_FAILED) {
        int error = platform::LastError();
        // Windows reports a started connect as 10035, Linux as in progress; both leave here as
        // 10036, so callers test one number.
        return error == platform::CONNECT_UNDER_WAY ? WsaError::InProgress : error;
    }
    return 0;
}

// Two results are kept apart: the return value says whether the query itself worked, error how the
// connect fared. Reading SO_ERROR also clears it, so keep the value; a second call may give 0.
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

// This fails while the socket is not connected, which is how a caller tells a finished connect
// from one still under way after PendingError gave 0.
int PeerAddress(Handle socket, Address& peer)
{
    platform::Record record{};
    Length length = sizeof record;
    if (getpeername(ToNative(socket), Raw(record), &length) == CALL_FAILED)
        return platform::LastError();
    platform::FromRecord(record, length, peer);
    return 0;
}

int LocalAddress(Handle socket, Address& local)
{
    platform::Record record{};
    Length length = sizeof record;
    if (getsockname(ToNative(socket), Raw(record), &length) == CALL_FAILED)
        return platform::LastError();
    platform::FromRecord(record, length, local);
    return 0;
}

int SetResetOnClose(Handle socket)
{
    // Lingering switched on with a time of zero makes close discard unsent data and send a reset.
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    if (setsockopt(ToNative(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                   sizeof abort) == CALL_FAILED)
        return platform::LastError();
    return 0;
}

int ShutdownSending(Handle socket)
{
    if (shutdown(ToNative(socket), platform::SHUT_SENDING) == CALL_FAILED)
        return platform::LastError();
    return 0;
}

int SendTo(Handle socket, const char* data, int length, const Address& to, int& sent)
{
    sent = 0;
    if (to.IsWildcard())
        return WsaError::AddressNotAvailable;
    Length recordLength = 0;
    platform::Record record = platform::ToRecord(to, recordLength);
    platform::IoResult result =
        sendto(ToNative(socket), data, static_cast<platform::IoLength>(length),
               platform::SEND_FLAGS, Raw(record), recordLength);
    if (result == CALL_FAILED)
        return platform::LastError();
    sent = static_cast<int>(result);
    return 0;
}

// A stream may take fewer than length bytes and still return 0; the caller goes on from data +
// sent.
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

// received is 0 after a failure too, so check the return value before taking it for the peer's
// close. capacity must be above 0, or an empty read looks like that close.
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

// size must be at least 1, since a byte of name is written on success and failure alike.
int HostName(char* name, int size)
{
    if (gethostname(name, static_cast<platform::IoLength>(size)) == CALL_FAILED) {
        name[0] = '\0';
        return platform::LastError();
    }
    // POSIX does not promise a terminating NUL when the name is cut to fit.
    name[size - 1] = '\0';
    return 0;
}

int LookupAddresses(const char* name, Lookup families, std::vector<Address>& addresses)
{
    addresses.clear();
    addrinfo hints{};
    hints.ai_family = families == Lookup::IPv4   ? AF_INET
                      : families == Lookup::IPv6 ? AF_INET6
                                                 : AF_UNSPEC;
    // One entry for each address, not one for each socket type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (int error = platform::GetAddressInfo(name, &hints, &list))
        return error;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (!entry->ai_addr)
            continue;
        platform::Record record{};
        Length length = static_cast<Length>(entry->ai_addrlen);
        // A record longer than the union would overrun it in the memcpy below.
        if (length > static_cast<Length>(sizeof record))
            continue;
        std::memcpy(&record, entry->ai_addr, static_cast<std::size_t>(length));
        Address address;
        if (platform::FromRecord(record, length, address)) {
            // The lookup names no service, so the port carries no meaning; callers set their own.
            address.port = 0;
            addresses.push_back(address);
        }
    }
    freeaddrinfo(list);
    return 0;
}

// On a little-endian machine DEFAULT_PORT, 48161 or 0xBC21, becomes 0x21BC; on a big-endian one it
// stays as it is.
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

// ip is in network byte order, as Address::IPv4 takes it, and is left untouched when the text is
// refused.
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

void FormatAddress(const Address& address, char (&text)[ADDRESS_TEXT_SIZE])
{
    // It fails only on a buffer too short, which this one is not.
    if (!inet_ntop(address.family == Family::IPv4 ? AF_INET : AF_INET6, address.ip.data(), text,
                   sizeof text)) {
        text[0] = '\0';
        return;
    }
    if (address.family == Family::IPv6 && address.scope != 0) {
        std::string zone = "%" + std::to_string(address.scope);
        // The bound is the room left less the NUL. The longest address, 45 characters, and the
        // longest zone, 11, fill the 57 bytes exactly, so no zone is cut.
        std::strncat(text, zone.c_str(), sizeof text - std::strlen(text) - 1);
    }
}

std::string FormatEndpoint(const Address& address)
{
    char shown[ADDRESS_TEXT_SIZE];
    FormatAddress(address, shown);
    std::string port = std::to_string(NetworkToHost16(address.port));
    // Brackets part the address's own colons from the one before the port.
    if (address.family == Family::IPv6)
        return '[' + std::string(shown) + "]:" + port;
    return std::string(shown) + ':' + port;
}

}  // namespace sock
