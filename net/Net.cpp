#include "Net.h"

#include <vector>

namespace {

constexpr int SOCKET_ERROR_RESULT = -1;

bool IsLoopback(std::uint32_t ip)
{
    // 127.0.0.0/8; ip is in network byte order.
    return (reinterpret_cast<const unsigned char*>(&ip)[0]) == 127;
}

// The first address of the list that is not loopback, if any.
bool FirstReachable(const std::vector<std::uint32_t>& addresses, std::uint32_t& found)
{
    for (std::uint32_t ip : addresses) {
        if (!IsLoopback(ip)) {
            found = ip;
            return true;
        }
    }
    return false;
}

}  // namespace

Net::~Net()
{
    Close();
}

NetStatus Net::Open(std::uint16_t port, int protocol)
{
    if (isOpen)
        Close();
    role = NetRole::None;

    if (int error = sock::Startup())
        return MakeStatus(error, NetErrorKind::Init);

    sock::Type type;
    NetState newState;
    if (protocol == PROTOCOL_UDP) {
        type = sock::Type::Datagram;
        newState = NetState::Udp;
    } else if (protocol == PROTOCOL_TCP) {
        type = sock::Type::Stream;
        newState = NetState::TcpWaiting;
    } else {
        sock::Cleanup();
        return MakeStatus(0, NetErrorKind::Init);
    }

    if (int error = sock::Open(type, socketHandle)) {
        socketHandle = sock::INVALID_HANDLE;
        sock::Cleanup();
        return MakeStatus(error, NetErrorKind::InvalidSocket);
    }
    if (int error = sock::SetNonBlocking(socketHandle)) {
        sock::Close(socketHandle);
        socketHandle = sock::INVALID_HANDLE;
        sock::Cleanup();
        return MakeStatus(error, NetErrorKind::InvalidSocket);
    }
    state = newState;
    // A larger queue only helps a burst; the system's default still works.
    if (type == sock::Type::Datagram)
        sock::SetReceiveBuffer(socketHandle, UDP_RECEIVE_BUFFER_SIZE);

    localAddress.port = sock::HostToNetwork16(port);
    remoteAddress.port = localAddress.port;
    isOpen = true;
    return 0;
}

NetStatus Net::BindHost()
{
    localAddress.ip = sock::HostToNetwork32(0);  // every local address
    if (int error = sock::Bind(socketHandle, localAddress))
        return MakeStatus(error, NetErrorKind::Bind);
    isReady = true;
    role = NetRole::Host;
    return 0;
}

void Net::Close()
{
    state = NetState::Closed;
    isOpen = false;
    isReady = false;
    if (socketHandle == sock::INVALID_HANDLE)
        return;
    int error = sock::Close(socketHandle);
    // The descriptor is gone whatever close said; never close its number again.
    socketHandle = sock::INVALID_HANDLE;
    if (error == 0 || error == WsaError::WouldBlock)
        sock::Cleanup();
}

NetStatus Net::Receive(char* buffer, std::int32_t& count, char (&peerText)[ADDRESS_TEXT_SIZE],
                       std::uint16_t& peerPort)
{
    int capacity = count;
    count = 0;
    if (!isReady)
        return 0;

    if (role == NetRole::Host && state == NetState::TcpWaiting) {
        int error = sock::Listen(socketHandle, 1);
        lastResult = error ? SOCKET_ERROR_RESULT : 0;
        if (error)
            return MakeStatus(error, NetErrorKind::General);
        sock::Handle client;
        error = sock::Accept(socketHandle, client);
        if (error == WsaError::WouldBlock)
            return 0;
        if (error)
            return MakeStatus(error, NetErrorKind::General);
        // With no socket listening, a second client is refused.
        sock::Close(socketHandle);
        socketHandle = client;
        state = NetState::TcpConnected;
    }

    if (socketHandle == sock::INVALID_HANDLE)
        return 0;

    int received = 0;
    int error = sock::ReceiveFrom(socketHandle, buffer, capacity, remoteAddress, received);
    if (error == WsaError::WouldBlock) {
        received = 0;
    } else if (error) {
        lastResult = SOCKET_ERROR_RESULT;
        return MakeStatus(error, NetErrorKind::General);
    } else if (received == 0 && state == NetState::TcpConnected) {
        lastResult = 0;
        return NET_REMOTE_CLOSED;
    }
    lastResult = received;

    if (lastResult != 0) {
        sock::FormatDotted(remoteAddress.ip, peerText);
        peerPort = remoteAddress.port;
    }
    count = lastResult;
    return 0;
}

NetStatus Net::Send(const char* data, std::int32_t& count, const char* peerText,
                    std::uint16_t peerPort)
{
    int length = count;
    count = 0;
    if (role == NetRole::Host) {
        remoteAddress.ip = sock::ParseDotted(peerText);
        remoteAddress.port = peerPort;
    }
    int sent = 0;
    int error = sock::SendTo(socketHandle, data, length, remoteAddress, sent);
    if (error) {
        lastResult = SOCKET_ERROR_RESULT;
        return MakeStatus(error, NetErrorKind::General);
    }
    lastResult = sent;
    count = sent;
    return 0;
}

NetStatus GetHostAddress(char (&text)[ADDRESS_TEXT_SIZE])
{
    char name[HOST_NAME_SIZE] = {};
    sock::HostName(name, sizeof name);

    std::vector<std::uint32_t> found;
    int lookupError = sock::LookupIPv4(name, found);

    // The name often resolves to loopback only, which no peer can reach;
    // prefer an address of one of the machine's interfaces then.
    std::uint32_t ip = 0;
    std::vector<std::uint32_t> interfaces;
    if (!FirstReachable(found, ip)) {
        sock::InterfaceIPv4(interfaces);
        if (!FirstReachable(interfaces, ip)) {
            if (found.empty())
                return MakeStatus(lookupError ? lookupError : WsaError::NoData,
                                  NetErrorKind::General);
            ip = found.front();
        }
    }
    sock::FormatDotted(ip, text);
    return 0;
}
