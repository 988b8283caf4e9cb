#include "Net.h"

#include <algorithm>
#include <string>
#include <vector>

#include "AddressChoice.h"

namespace {

// The first address of the list that is not loopback, if any.
bool FirstReachable(const std::vector<std::uint32_t>& addresses, std::uint32_t& found)
{
    for (std::uint32_t ip : addresses) {
        if (!IsLoopbackIPv4(ip)) {
            found = ip;
            return true;
        }
    }
    return false;
}

void CloseQuietly(sock::Handle& socket)
{
    sock::Close(socket);
    socket = sock::INVALID_HANDLE;
}

// A socket of the families asked for; family and takes say what it is.
int OpenSocket(sock::Type type, Families families, sock::Handle& out, sock::Family& family,
               Families& takes)
{
    if (families != Families::IPv4) {
        int error = sock::Open(type, sock::Family::IPv6, out);
        if (error == 0)
            error = sock::SetIPv6Only(out, families == Families::IPv6);
        if (error == 0) {
            family = sock::Family::IPv6;
            takes = families;
            return 0;
        }
        if (out != sock::INVALID_HANDLE)
            CloseQuietly(out);
        if (families == Families::IPv6)
            return error;
        // A system without IPv6 still chats over IPv4, as it always has.
    }
    family = sock::Family::IPv4;
    takes = Families::IPv4;
    return sock::Open(type, sock::Family::IPv4, out);
}

}  // namespace

// The watcher forgets a socket before its handle value is free for another.
int Net::CloseWatched(sock::Handle& socket)
{
    if (watcher)
        watcher->Closing(socket);
    int error = sock::Close(socket);
    socket = sock::INVALID_HANDLE;
    return error;
}

int Net::StartWatching(sock::Handle socket)
{
    return watcher ? watcher->Opened(socket) : 0;
}

NetStatus Net::Watch(sock::Watcher* next)
{
    for (sock::Handle socket : {socketHandle, listenHandle}) {
        if (watcher && socket != sock::INVALID_HANDLE)
            watcher->Closing(socket);
    }
    watcher = next;
    for (sock::Handle socket : {socketHandle, listenHandle}) {
        if (socket == sock::INVALID_HANDLE)
            continue;
        if (int error = StartWatching(socket))
            return MakeStatus(error, NetErrorKind::General);
    }
    return 0;
}

Net::~Net()
{
    Close();
}

NetStatus Net::Open(std::uint16_t port, Protocol chosen, Families families)
{
    if (IsOpen())
        Close();
    role = NetRole::None;

    if (int error = sock::Startup())
        return MakeStatus(error, NetErrorKind::Init);

    sock::Type type;
    NetState newState;
    if (chosen == Protocol::Udp) {
        type = sock::Type::Datagram;
        newState = NetState::Udp;
    } else if (chosen == Protocol::Tcp) {
        type = sock::Type::Stream;
        newState = NetState::TcpWaiting;
    } else {
        sock::Cleanup();
        return MakeStatus(0, NetErrorKind::Init);
    }

    if (int error = OpenSocket(type, families, socketHandle, family, takes)) {
        sock::Cleanup();
        return MakeStatus(error, NetErrorKind::InvalidSocket);
    }
    if (int error = StartWatching(socketHandle)) {
        CloseQuietly(socketHandle);
        sock::Cleanup();
        return MakeStatus(error, NetErrorKind::InvalidSocket);
    }
    // A larger queue only helps a burst; the system's default still works.
    if (type == sock::Type::Datagram)
        sock::SetReceiveBuffer(socketHandle, UDP_RECEIVE_BUFFER_SIZE);

    protocol = chosen;
    state = newState;
    localAddress = sock::Address::Any(family, sock::HostToNetwork16(port));  // every local address
    remoteAddress = {};
    return 0;
}

NetStatus Net::BindHost()
{
    if (protocol == Protocol::Udp) {
        if (int error = sock::Bind(socketHandle, localAddress))
            return MakeStatus(error, NetErrorKind::Bind);
        role = NetRole::Host;
        return 0;
    }

    if (int error = sock::ClaimPort(socketHandle))
        return MakeStatus(error, NetErrorKind::Bind);
    if (int error = sock::Bind(socketHandle, localAddress))
        return MakeStatus(error, NetErrorKind::Bind);
    // Listening from the start, for the whole run, keeps the port the
    // host's: nobody can bind it between two clients.
    if (int error = sock::Listen(socketHandle, LISTEN_BACKLOG))
        return MakeStatus(error, NetErrorKind::General);
    listenHandle = socketHandle;
    socketHandle = sock::INVALID_HANDLE;
    role = NetRole::Host;
    return 0;
}

NetStatus Net::Connect(const sock::Address& host)
{
    if (protocol == Protocol::Udp) {
        // Windows fails a receive on a socket that was never bound.
        if (int error = sock::Bind(socketHandle, localAddress))
            return MakeStatus(error, NetErrorKind::Bind);
        remoteAddress = host;
        role = NetRole::Client;
        return 0;
    }

    int error = sock::Connect(socketHandle, ForSocket(host));
    if (error != 0 && error != WsaError::InProgress)
        return MakeStatus(error, NetErrorKind::Connect);
    remoteAddress = host;
    role = NetRole::Client;
    state = error ? NetState::TcpConnecting : NetState::TcpConnected;
    return 0;
}

NetStatus Net::FinishConnect(bool ended)
{
    if (state == NetState::TcpConnected)
        return 0;
    if (state != NetState::TcpConnecting)
        return MakeStatus(WsaError::NotConnected, NetErrorKind::Connect);

    int outcome = 0;
    if (int error = sock::PendingError(socketHandle, outcome))
        outcome = error;
    if (outcome == 0) {
        // No error yet is also what a connect still under way reports.
        sock::Address peer;
        outcome = sock::PeerAddress(socketHandle, peer);
        if (outcome == WsaError::NotConnected && !ended)
            return 0;
        if (outcome == WsaError::NotConnected)
            outcome = 0;
    }
    if (outcome != 0) {
        // A socket whose connect failed cannot connect again.
        state = NetState::TcpWaiting;
        return MakeStatus(outcome, NetErrorKind::Connect);
    }
    state = NetState::TcpConnected;
    return 0;
}

NetStatus Net::AwaitConnect(int timeoutMs)
{
    if (state != NetState::TcpConnecting)
        return FinishConnect();
    bool ended = false;
    if (int error = sock::WaitConnect(socketHandle, timeoutMs, ended))
        return MakeStatus(error, NetErrorKind::General);
    if (!ended) {
        state = NetState::TcpWaiting;
        return MakeStatus(WsaError::TimedOut, NetErrorKind::Connect);
    }
    return FinishConnect(true);
}

void Net::Close()
{
    state = NetState::Closed;
    batch.Clear();
    for (sock::Handle& connection : aside)
        CloseWatched(connection);
    aside.clear();
    bool opened = false;
    bool clean = true;
    for (sock::Handle* socket : {&socketHandle, &listenHandle}) {
        if (*socket == sock::INVALID_HANDLE)
            continue;
        opened = true;
        // The descriptor is gone whatever close said; never close its number again.
        int error = CloseWatched(*socket);
        clean = clean && (error == 0 || error == WsaError::WouldBlock);
    }
    // One Open made one socket, and started the library once.
    if (opened && clean)
        sock::Cleanup();
}

NetStatus Net::AcceptWaiting(sock::Handle& client, sock::Address& peer, bool watched)
{
    client = sock::INVALID_HANDLE;
    if (listenHandle == sock::INVALID_HANDLE)
        return 0;
    sock::Handle taken;
    int error = sock::Accept(listenHandle, taken, peer);
    // A client that gave up while queued is no failure of the host's.
    if (error == WsaError::WouldBlock || error == WsaError::ConnectionAborted ||
        error == WsaError::ConnectionReset)
        return 0;
    if (error)
        return MakeStatus(error, NetErrorKind::General);
    if (int failed = watched ? StartWatching(taken) : 0) {
        sock::SetResetOnClose(taken);
        CloseQuietly(taken);
        return MakeStatus(failed, NetErrorKind::General);
    }
    client = taken;
    return 0;
}

NetStatus Net::Accept(Accepted& outcome, sock::Address& peer)
{
    outcome = Accepted::None;
    bool free = socketHandle == sock::INVALID_HANDLE;
    sock::Handle client;
    if (NetStatus status = AcceptWaiting(client, peer, free))
        return status;
    if (client == sock::INVALID_HANDLE)
        return 0;
    if (free) {
        socketHandle = client;
        remoteAddress = peer;
        state = NetState::TcpConnected;
        outcome = Accepted::Client;
        return 0;
    }
    // A reset tells the newcomer at once that this host is taken; a client
    // left waiting in the backlog would think it was talking to someone.
    sock::SetResetOnClose(client);
    CloseQuietly(client);
    outcome = Accepted::Refused;
    return 0;
}

bool AcceptPasses(NetStatus status)
{
    switch (StatusErrorNumber(status)) {
        case WsaError::TooManySockets:
        case WsaError::NoBuffers:
        case WsaError::Interrupted:
        case WsaError::ConnectionAborted:
        case WsaError::ConnectionReset: return true;
        default: return false;
    }
}

void Net::DropClient()
{
    // Only a TCP host has a listener.
    if (listenHandle == sock::INVALID_HANDLE || socketHandle == sock::INVALID_HANDLE)
        return;
    CloseWatched(socketHandle);
    remoteAddress = {};
    state = NetState::TcpWaiting;
}

NetStatus Net::AcceptAside(sock::Handle& connection, sock::Address& peer)
{
    NetStatus status = AcceptWaiting(connection, peer, true);
    if (connection != sock::INVALID_HANDLE)
        aside.push_back(connection);
    return status;
}

NetStatus Net::ReceiveOn(sock::Handle connection, char* buffer, std::int32_t& count)
{
    int capacity = count;
    count = 0;
    int received = 0;
    int error = sock::Receive(connection, buffer, capacity, received);
    if (error == WsaError::WouldBlock)
        return 0;
    if (error)
        return MakeStatus(error, NetErrorKind::General);
    if (received == 0)
        return NET_REMOTE_CLOSED;
    count = received;
    return 0;
}

NetStatus Net::SendOn(sock::Handle connection, const char* data, std::int32_t& count)
{
    int length = count;
    count = 0;
    int sent = 0;
    if (int error = sock::Send(connection, data, length, sent))
        return MakeStatus(error, NetErrorKind::General);
    count = sent;
    return 0;
}

NetStatus Net::ShutdownSending(sock::Handle connection)
{
    if (int error = sock::ShutdownSending(connection))
        return MakeStatus(error, NetErrorKind::General);
    return 0;
}

void Net::CloseAside(sock::Handle connection)
{
    auto it = std::find(aside.begin(), aside.end(), connection);
    if (it == aside.end())
        return;
    CloseWatched(*it);
    aside.erase(it);
}

void Net::Promote(sock::Handle connection, const sock::Address& peer)
{
    auto it = std::find(aside.begin(), aside.end(), connection);
    if (it == aside.end() || socketHandle != sock::INVALID_HANDLE)
        return;
    aside.erase(it);
    socketHandle = connection;
    remoteAddress = peer;
    state = NetState::TcpConnected;
}

NetStatus Net::Receive(char* buffer, std::int32_t& count, sock::Address& from)
{
    int capacity = count;
    count = 0;
    if (role == NetRole::None || socketHandle == sock::INVALID_HANDLE)
        return 0;

    if (protocol == Protocol::Tcp) {
        if (state != NetState::TcpConnected)
            return 0;
        count = capacity;
        NetStatus status = ReceiveOn(socketHandle, buffer, count);
        if (count > 0)
            from = remoteAddress;
        return status;
    }

    if (!batch.Holds()) {
        int error = batch.Fill(socketHandle, capacity);
        if (error == WsaError::WouldBlock || (error == 0 && !batch.Holds()))
            return 0;
        if (error)
            return MakeStatus(error, NetErrorKind::General);
    }
    int received = 0;
    sock::Address sender;
    int error = batch.Next(buffer, capacity, sender, received);
    // Only the host may write on a client's screen, even to report a
    // datagram too large.
    if (role == NetRole::Client && (error == 0 || error == WsaError::MessageSize) &&
        sender != remoteAddress)
        return 0;
    if (error)
        return MakeStatus(error, NetErrorKind::General);
    if (received != 0)
        from = sender;
    count = received;
    return 0;
}

NetStatus Net::Send(const char* data, std::int32_t& count, const sock::Address& to)
{
    int length = count;
    count = 0;
    int sent = 0;
    int error;
    if (protocol == Protocol::Tcp) {
        // A host between clients, or a client still connecting, has no stream.
        if (state != NetState::TcpConnected)
            return MakeStatus(WsaError::NotConnected, NetErrorKind::General);
        error = sock::Send(socketHandle, data, length, sent);
    } else {
        const sock::Address& destination = role == NetRole::Client ? remoteAddress : to;
        error = sock::SendTo(socketHandle, data, length, ForSocket(destination), sent);
    }
    if (error)
        return MakeStatus(error, NetErrorKind::General);
    count = sent;
    return 0;
}

NetStatus GetHostAddress(sock::Address& out)
{
    char name[HOST_NAME_SIZE] = {};
    sock::HostName(name, sizeof name);

    std::vector<sock::Address> named;
    int lookupError = sock::LookupAddresses(name, sock::Lookup::IPv4, named);
    std::vector<std::uint32_t> found;
    for (const sock::Address& address : named)
        found.push_back(address.IPv4Bits());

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
    out = sock::Address::IPv4(ip, 0);
    return 0;
}

std::optional<sock::Address> GetHostIPv6()
{
    std::vector<sock::InterfaceAddress6> interfaces;
    sock::InterfaceIPv6(interfaces);
    std::optional<std::array<std::uint8_t, 16>> ip = ChooseHostIPv6(interfaces);
    if (!ip)
        return std::nullopt;
    return sock::Address::IPv6(*ip, 0);
}

NetStatus ResolveHost(const char* name, std::uint16_t port, Families families,
                      std::vector<sock::Address>& out)
{
    out.clear();
    std::uint32_t ip = 0;
    if (families != Families::IPv6 && sock::ParseDotted(name, ip)) {
        out.push_back(sock::Address::IPv4(ip, sock::HostToNetwork16(port)));
        return 0;
    }
    // "[::1]", as an IPv6 address is written before a port, is "::1".
    std::string bare = name;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']' &&
        bare.find(':') != std::string::npos)
        bare = bare.substr(1, bare.size() - 2);
    sock::Lookup lookup = families == Families::IPv4   ? sock::Lookup::IPv4
                          : families == Families::IPv6 ? sock::Lookup::IPv6
                                                       : sock::Lookup::Both;
    // The resolver is part of the network library, which must be started.
    if (int error = sock::Startup())
        return MakeStatus(error, NetErrorKind::Init);
    int error = sock::LookupAddresses(bare.c_str(), lookup, out);
    sock::Cleanup();
    if (error)
        return MakeStatus(error, NetErrorKind::DomainNotFound);
    if (out.empty())
        return MakeStatus(WsaError::NoData, NetErrorKind::DomainNotFound);
    for (sock::Address& address : out)
        address.port = sock::HostToNetwork16(port);
    return 0;
}
