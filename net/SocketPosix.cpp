// The socket operations that POSIX does its own way.
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ErrnoTranslate.h"
#include "SocketPlatform.h"

namespace sock {

namespace platform {

int LastError()
{
    return TranslateErrno(errno);
}

int FromNative(int error)
{
    return TranslateErrno(error);
}

int GetAddressInfo(const char* name, const addrinfo* hints, addrinfo** list)
{
    errno = 0;
    int result = getaddrinfo(name, nullptr, hints, list);
    return TranslateLookupError(result, errno);
}

}  // namespace platform

namespace {

int startCount = 0;

}  // namespace

using platform::Raw;
using platform::ToNative;

// There is no library to start on POSIX; the count keeps the calls honest.
int Startup()
{
    ++startCount;
    return 0;
}

void Cleanup()
{
    --startCount;
}

int StartupCount()
{
    return startCount;
}

int Open(Type type, Family family, Handle& out)
{
    out = INVALID_HANDLE;
    constexpr int FLAGS = SOCK_NONBLOCK | SOCK_CLOEXEC;
    int domain = family == Family::IPv4 ? AF_INET : AF_INET6;
    int fd = type == Type::Datagram ? socket(domain, SOCK_DGRAM | FLAGS, IPPROTO_UDP)
                                    : socket(domain, SOCK_STREAM | FLAGS, IPPROTO_TCP);
    if (fd < 0)
        return platform::LastError();
    out = static_cast<Handle>(fd);
    return 0;
}

int SetIPv6Only(Handle socket, bool only)
{
    int value = only ? 1 : 0;
    if (setsockopt(ToNative(socket), IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value) != 0)
        return platform::LastError();
    return 0;
}

int WaitConnect(Handle socket, int timeoutMs, bool& ended)
{
    ended = false;
    pollfd watched{};
    watched.fd = ToNative(socket);
    watched.events = POLLOUT;
    int result = poll(&watched, 1, timeoutMs);
    if (result < 0)
        return platform::LastError();
    ended = result > 0;
    return 0;
}

// Winsock lets a host bind its TCP port while an old connection on it
// lingers in TIME_WAIT; Linux needs SO_REUSEADDR for that. It still refuses
// a second socket on a port that is listening, SO_REUSEADDR or not.
int ClaimPort(Handle socket)
{
    int on = 1;
    if (setsockopt(ToNative(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return platform::LastError();
    return 0;
}

int Listen(Handle socket, int backlog)
{
    if (listen(ToNative(socket), backlog) == platform::CALL_FAILED)
        return platform::LastError();
    return 0;
}

std::optional<std::size_t> RaiseSocketLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

int Accept(Handle listener, Handle& out, Address& peer)
{
    out = INVALID_HANDLE;
    platform::Record record{};
    socklen_t length = sizeof record;
    // Unlike Winsock's, an accepted socket inherits no flags of the listener.
    int fd = accept4(ToNative(listener), Raw(record), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return platform::LastError();
    platform::FromRecord(record, length, peer);
    out = static_cast<Handle>(fd);
    return 0;
}

int Close(Handle socket)
{
    if (close(ToNative(socket)) != 0)
        return platform::LastError();
    return 0;
}

int ReceiveFrom(Handle socket, char* buffer, int capacity, Address& from, int& received)
{
    received = 0;
    platform::Record record{};
    socklen_t length = sizeof record;
    // recvfrom rather than recvmsg: the kernel has no message header and
    // no vector to copy in, half a microsecond less a datagram. With
    // MSG_TRUNC the result is the datagram's whole length, however much of
    // it the buffer took.
    ssize_t result = recvfrom(ToNative(socket), buffer, static_cast<size_t>(capacity), MSG_TRUNC,
                              Raw(record), &length);
    if (result < 0)
        return platform::LastError();
    platform::FromRecord(record, length, from);
    // Winsock fails a datagram larger than the buffer; Linux cuts it silently.
    if (result > capacity)
        return WsaError::MessageSize;
    received = static_cast<int>(result);
    return 0;
}

// Enough that a flood pays for the call once in a while, few enough that
// the buffers stay small: 32 of the largest secure datagram are 9 KiB.
const int RECEIVE_BATCH = 32;

int ReceiveBatch(Handle socket, char* buffers, int capacity, Datagram* out, int& taken)
{
    taken = 0;
    mmsghdr headers[RECEIVE_BATCH] = {};
    iovec vectors[RECEIVE_BATCH];
    platform::Record records[RECEIVE_BATCH];
    for (int i = 0; i < RECEIVE_BATCH; ++i) {
        vectors[i] = {buffers + static_cast<std::ptrdiff_t>(i) * capacity,
                      static_cast<size_t>(capacity)};
        headers[i].msg_hdr.msg_name = &records[i];
        headers[i].msg_hdr.msg_namelen = sizeof records[i];
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    int result = recvmmsg(ToNative(socket), headers, RECEIVE_BATCH, 0, nullptr);
    if (result < 0)
        return platform::LastError();
    for (int i = 0; i < result; ++i) {
        const msghdr& header = headers[i].msg_hdr;
        out[i] = {};
        platform::FromRecord(records[i], header.msg_namelen, out[i].from);
        // Each datagram's own mark: Linux cuts one too large silently.
        out[i].tooLarge = (header.msg_flags & MSG_TRUNC) != 0;
        out[i].length = static_cast<int>(headers[i].msg_len);
    }
    taken = result;
    return 0;
}

int InterfaceIPv4(std::vector<std::uint32_t>& addresses)
{
    addresses.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return platform::LastError();
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP))
            addresses.push_back(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return 0;
}

// getifaddrs tells nothing of an IPv6 address's state; the kernel's table
// does: each line is the address in 32 hex digits, then the interface's
// index, the prefix length, the scope and the flags in hex, and its name.
int InterfaceIPv6(std::vector<InterfaceAddress6>& addresses)
{
    addresses.clear();
    std::FILE* table = std::fopen("/proc/net/if_inet6", "re");
    if (!table)
        return platform::LastError();
    // The kernel's flags (linux/if_addr.h).
    constexpr unsigned TEMPORARY = 0x01;
    constexpr unsigned DAD_FAILED = 0x08;
    constexpr unsigned DEPRECATED = 0x20;
    constexpr unsigned TENTATIVE = 0x40;
    char hex[33];
    unsigned index, prefix, scope, flags;
    char name[IF_NAMESIZE + 1];
    // A line the pattern does not fit ends the reading: the table is
    // the kernel's, and a format it does not have is no table to trust.
    while (std::fscanf(table, "%32s %x %x %x %x %16s", hex, &index, &prefix, &scope, &flags,
                       name) == 6) {
        InterfaceAddress6 entry;
        bool read = true;
        for (std::size_t i = 0; i < entry.ip.size() && read; ++i) {
            unsigned byte = 0;
            read = std::sscanf(hex + 2 * i, "%2x", &byte) == 1;
            entry.ip[i] = static_cast<std::uint8_t>(byte);
        }
        if (!read)
            break;
        entry.temporary = (flags & TEMPORARY) != 0;
        entry.deprecated = (flags & (DAD_FAILED | DEPRECATED | TENTATIVE)) != 0;
        addresses.push_back(entry);
    }
    std::fclose(table);
    return 0;
}

}  // namespace sock
