// The socket operations over POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ErrnoTranslate.h"
#include "NetStatus.h"
#include "Socket.h"

namespace sock {
namespace {

int startCount = 0;

int Fd(Handle socket)
{
    return static_cast<int>(socket);
}

int LastError()
{
    return TranslateErrno(errno);
}

sockaddr_in ToSockaddr(const Address& address)
{
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = address.port;
    record.sin_addr.s_addr = address.ip;
    return record;
}

bool IsDatagram(int fd)
{
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

}  // namespace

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
    int fd = type == Type::Datagram ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                                    : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return LastError();
    // Winsock lets a host rebind its TCP port while an old connection on it
    // lingers in TIME_WAIT; Linux needs SO_REUSEADDR for that. It still
    // refuses a second listener on the port. On UDP it would let two
    // programs share the port, so datagram sockets go without.
    if (type == Type::Stream) {
        int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            int error = LastError();
            close(fd);
            return error;
        }
    }
    out = static_cast<Handle>(fd);
    return 0;
}

int SetNonBlocking(Handle socket)
{
    int flags = fcntl(Fd(socket), F_GETFL);
    if (flags < 0 || fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) < 0)
        return LastError();
    return 0;
}

int SetReceiveBuffer(Handle socket, int bytes)
{
    if (setsockopt(Fd(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        return LastError();
    return 0;
}

int Bind(Handle socket, const Address& local)
{
    sockaddr_in record = ToSockaddr(local);
    if (bind(Fd(socket), reinterpret_cast<sockaddr*>(&record), sizeof record) != 0)
        return LastError();
    return 0;
}

int Listen(Handle socket, int backlog)
{
    if (listen(Fd(socket), backlog) != 0)
        return LastError();
    return 0;
}

int Accept(Handle listener, Handle& out)
{
    out = INVALID_HANDLE;
    int fd = accept(Fd(listener), nullptr, nullptr);
    if (fd < 0)
        return LastError();
    // Unlike Winsock, the accepted socket does not inherit non-blocking mode.
    int error = SetNonBlocking(static_cast<Handle>(fd));
    if (error == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
        error = LastError();
    if (error) {
        close(fd);
        return error;
    }
    out = static_cast<Handle>(fd);
    return 0;
}

int SendTo(Handle socket, const char* data, int length, const Address& to, int& sent)
{
    sent = 0;
    // Winsock refuses a datagram to the wildcard address or port 0; Linux
    // would deliver the first to this machine and reject the second as EINVAL.
    if ((to.ip == 0 || to.port == 0) && IsDatagram(Fd(socket)))
        return WsaError::AddressNotAvailable;
    sockaddr_in record = ToSockaddr(to);
    ssize_t result = sendto(Fd(socket), data, static_cast<size_t>(length), MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr*>(&record), sizeof record);
    if (result < 0)
        return LastError();
    sent = static_cast<int>(result);
    return 0;
}

int ReceiveFrom(Handle socket, char* buffer, int capacity, Address& from, int& received)
{
    received = 0;
    sockaddr_in record{};
    iovec part{buffer, static_cast<size_t>(capacity)};
    msghdr message{};
    message.msg_name = &record;
    message.msg_namelen = sizeof record;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t result = recvmsg(Fd(socket), &message, 0);
    if (result < 0)
        return LastError();
    // Winsock fails a datagram larger than the buffer; Linux cuts it silently.
    if (message.msg_flags & MSG_TRUNC)
        return WsaError::MessageSize;
    if (message.msg_namelen >= sizeof record && record.sin_family == AF_INET) {
        from.ip = record.sin_addr.s_addr;
        from.port = record.sin_port;
    }
    received = static_cast<int>(result);
    return 0;
}

int Close(Handle socket)
{
    if (close(Fd(socket)) != 0)
        return LastError();
    return 0;
}

int HostName(char* name, int size)
{
    if (gethostname(name, static_cast<size_t>(size)) != 0) {
        name[0] = '\0';
        return LastError();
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
    errno = 0;
    int result = getaddrinfo(name, nullptr, &hints, &list);
    if (result != 0)
        return TranslateLookupError(result, errno);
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
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return LastError();
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP))
            addresses.push_back(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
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

// Written out by hand: inet_ntop formats through sprintf, which costs more
// than the rest of a received message's way to the screen.
void FormatDotted(std::uint32_t ip, char (&text)[ADDRESS_TEXT_SIZE])
{
    const auto* octets = reinterpret_cast<const unsigned char*>(&ip);
    char* out = text;
    for (int i = 0; i < 4; ++i) {
        unsigned octet = octets[i];
        if (octet >= 100)
            *out++ = static_cast<char>('0' + octet / 100);
        if (octet >= 10)
            *out++ = static_cast<char>('0' + octet / 10 % 10);
        *out++ = static_cast<char>('0' + octet % 10);
        *out++ = i < 3 ? '.' : '\0';
    }
}

}  // namespace sock
