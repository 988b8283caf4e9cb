// The socket operations that POSIX does its own way.
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <cerrno>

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

int Open(Type type, Handle& out)
{
    out = INVALID_HANDLE;
    constexpr int FLAGS = SOCK_NONBLOCK | SOCK_CLOEXEC;
    int fd = type == Type::Datagram ? socket(AF_INET, SOCK_DGRAM | FLAGS, IPPROTO_UDP)
                                    : socket(AF_INET, SOCK_STREAM | FLAGS, IPPROTO_TCP);
    if (fd < 0)
        return platform::LastError();
    out = static_cast<Handle>(fd);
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

int Accept(Handle listener, Handle& out, Address& peer)
{
    out = INVALID_HANDLE;
    sockaddr_in record{};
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
    sockaddr_in record{};
    socklen_t length = sizeof record;
    // recvfrom rather than recvmsg: the kernel has no message header and
    // no vector to copy in, half a microsecond less a datagram. With
    // MSG_TRUNC the result is the datagram's whole length, however much of
    // it the buffer took.
    ssize_t result = recvfrom(ToNative(socket), buffer, static_cast<size_t>(capacity), MSG_TRUNC,
                              reinterpret_cast<sockaddr*>(&record), &length);
    if (result < 0)
        return platform::LastError();
    platform::FromRecord(record, length, from);
    // Winsock fails a datagram larger than the buffer; Linux cuts it silently.
    if (result > capacity)
        return WsaError::MessageSize;
    received = static_cast<int>(result);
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

}  // namespace sock
