// The chat's one network endpoint: a non-blocking socket, UDP or TCP, and
// the network library start-up that goes with it. A host binds on every
// local address, of both families on one dual-stack socket where the
// system has IPv6, and over TCP keeps its listener apart from the one
// client it talks to; a client talks to one host.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "DatagramBatch.h"
#include "NetStatus.h"
#include "Protocol.h"
#include "Socket.h"
#include "SocketWatcher.h"

constexpr int HOST_NAME_SIZE = 256;
// Room for a few thousand chat messages queued on a UDP socket.
constexpr int UDP_RECEIVE_BUFFER_SIZE = 4 * 1024 * 1024;
// A listener's backlog: newcomers wait there until the host's next pass
// takes them. Deep, because strangers who keep connecting again must not
// fill it: a client that finds it full cannot connect at all (its SYN is
// dropped and tried again 1 s, then 3 s, later), while one in it is
// reached in turn. The system clamps it to its own most (Linux's
// net.core.somaxconn); Windows is asked through SOMAXCONN_HINT.
constexpr int LISTEN_BACKLOG = 1024;

enum class NetState : std::int32_t {
    Closed = -1,
    Udp = 0,
    TcpWaiting = 2,     // a host's listener with no client; a client not yet connecting
    TcpConnected = 3,   // a client of the host's, or the host of a client's
    TcpConnecting = 4,  // a client whose connect is under way
};

enum class NetRole : std::uint8_t {
    None = 0,
    Host = 1,
    Client = 2,
};

// What Accept did with a client that was waiting.
enum class Accepted {
    None,     // no client was waiting
    Client,   // it is now the host's client
    Refused,  // the host has a client already: the newcomer was reset
};

class Net {
public:
    Net() = default;
    virtual ~Net();
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // port in host byte order (0 lets the system choose, for a client).
    // families Both makes a dual-stack IPv6 socket, or an IPv4 one where
    // the system has no IPv6 or will not make the socket; IPv4 and IPv6
    // make a socket of that family alone.
    NetStatus Open(std::uint16_t port, Protocol protocol, Families families = Families::Both);
    // Binds on every local address; a TCP host listens at once.
    NetStatus BindHost();
    // A client's start: over UDP binds an ephemeral port and takes host as
    // the one peer; over TCP starts a connect that does not block. The
    // state is then TcpConnecting, or TcpConnected when it finished at once.
    NetStatus Connect(const sock::Address& host);
    // Over TCP, once the connecting socket is writable: the connect's
    // outcome (Connect kind with its error number on failure, after which
    // the state is TcpWaiting and only a new Open can try again). Called
    // while the connect is still under way, it returns 0 and changes nothing,
    // unless ended says the wait has seen the connect end: a socket with no
    // error and no peer then was connected and has lost its peer already
    // (Wine reports a reset that way), and counts as connected, so that the
    // next receive tells how the connection ended.
    NetStatus FinishConnect(bool ended = false);
    // Over TCP, a connect under way: waits up to timeoutMs for its outcome,
    // which is then FinishConnect's; one still under way then fails with
    // Connect kind and 10060, and leaves the state TcpWaiting.
    NetStatus AwaitConnect(int timeoutMs);
    void Close();
    // Tells watcher of each socket the endpoint has open now, and from now
    // on of each as it is opened or accepted and before it is closed; null
    // stops telling. A failure to watch a socket already open is of kind
    // General with the watcher's error.
    NetStatus Watch(sock::Watcher* watcher);

    // A TCP host, when its listener is readable: takes one waiting client.
    // peer is the client's address (for the notices).
    NetStatus Accept(Accepted& outcome, sock::Address& peer);
    // A TCP host: ends the connected client and waits for the next one.
    void DropClient();

    // A secure TCP host's connections in their handshake, beside its
    // client, each named by its socket: watched from its accept to its
    // close. connection is INVALID_HANDLE when nobody was waiting.
    NetStatus AcceptAside(sock::Handle& connection, sock::Address& peer);
    // As Receive and Send, on one of them; NET_REMOTE_CLOSED at its end.
    NetStatus ReceiveOn(sock::Handle connection, char* buffer, std::int32_t& count);
    NetStatus SendOn(sock::Handle connection, const char* data, std::int32_t& count);
    NetStatus ShutdownSending(sock::Handle connection);
    void CloseAside(sock::Handle connection);
    // One of them becomes the host's client; the host has none now.
    void Promote(sock::Handle connection, const sock::Address& peer);

    // Reads one datagram or what a stream has, without waiting. count:
    // capacity in, bytes received out (0 when nothing was there). Datagrams
    // are read in a batch where the system has a call for it, and handed
    // out one a call, each in its place (see Holds). from is
    // written only when bytes arrive: the sender of a datagram, or the
    // connected peer of a stream. A client over UDP takes only what its host
    // sends and reports nothing for any other sender. No NUL is appended.
    NetStatus Receive(char* buffer, std::int32_t& count, sock::Address& from);
    // count: bytes to send in, bytes sent out. to is used by a UDP host; a
    // stream and a UDP client send to their one peer.
    NetStatus Send(const char* data, std::int32_t& count, const sock::Address& to);

    // Datagrams read in a batch and not yet handed out. The wait does not
    // report them, so whoever reads takes them before it waits again.
    bool Holds() const { return batch.Holds(); }

    NetState State() const { return state; }
    // The families of the peers the open socket can reach or take.
    Families Takes() const { return takes; }
    NetRole Role() const { return role; }
    bool IsOpen() const { return state != NetState::Closed; }
    // The socket that carries messages (the UDP socket, or the connected
    // stream), or INVALID_HANDLE.
    sock::Handle Handle() const { return socketHandle; }
    // A TCP host's listening socket, or INVALID_HANDLE.
    sock::Handle Listener() const { return listenHandle; }
    // A client's host, or a TCP host's client.
    const sock::Address& Remote() const { return remoteAddress; }

private:
    // Takes one waiting client, watched when asked; client is
    // INVALID_HANDLE when none was waiting.
    NetStatus AcceptWaiting(sock::Handle& client, sock::Address& peer, bool watched);
    int StartWatching(sock::Handle socket);
    int CloseWatched(sock::Handle& socket);
    // An address as the socket's family writes it.
    sock::Address ForSocket(const sock::Address& address) const
    {
        return family == sock::Family::IPv6 ? address.Mapped() : address;
    }

    sock::Handle socketHandle = sock::INVALID_HANDLE;
    sock::Handle listenHandle = sock::INVALID_HANDLE;
    std::vector<sock::Handle> aside;
    sock::Address remoteAddress;
    sock::Address localAddress;
    NetRole role = NetRole::None;
    NetState state = NetState::Closed;
    Protocol protocol = Protocol::Udp;
    sock::Family family = sock::Family::IPv4;  // of the open socket
    Families takes = Families::IPv4;
    sock::Watcher* watcher = nullptr;
    DatagramBatch batch;  // of the UDP socket
};

// Failures of an accept that pass: the listener itself is still good, and
// the next accept may take the newcomer.
bool AcceptPasses(NetStatus status);

// The IPv4 address by which peers can reach this machine: one that is not
// loopback where there is one. It needs the network library started by an
// Open.
NetStatus GetHostAddress(sock::Address& out);
// A usable IPv6 address of this machine's (see ChooseHostIPv6), if any.
std::optional<sock::Address> GetHostIPv6();

// The addresses of an address (dotted IPv4, or IPv6 bare, in brackets, or
// with a zone) or of a name, in the resolver's order, of the families
// given. port in host byte order. A failure is of kind DomainNotFound with
// the lookup's error number.
NetStatus ResolveHost(const char* name, std::uint16_t port, Families families,
                      std::vector<sock::Address>& out);
