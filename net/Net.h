// The chat host's one network endpoint: a non-blocking IPv4 socket, UDP or
// TCP, and the network library start-up that goes with it.
#pragma once

#include <cstdint>

#include "NetStatus.h"
#include "Socket.h"

constexpr std::uint16_t DEFAULT_PORT = 48161;
constexpr int MESSAGE_BUFFER_SIZE = 256;
constexpr int ADDRESS_TEXT_SIZE = sock::ADDRESS_TEXT_SIZE;
constexpr int HOST_NAME_SIZE = 256;
constexpr int PROTOCOL_UDP = 0;
constexpr int PROTOCOL_TCP = 1;
// Room for a few thousand chat messages queued on a UDP socket.
constexpr int UDP_RECEIVE_BUFFER_SIZE = 4 * 1024 * 1024;

enum class NetState : std::int32_t {
    Closed = -1,
    Udp = 0,
    TcpWaiting = 2,
    TcpConnected = 3,
};

enum class NetRole : std::uint8_t {
    None = 0,
    Host = 1,
};

class Net {
public:
    Net() = default;
    virtual ~Net();
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // port in host byte order; protocol PROTOCOL_UDP or PROTOCOL_TCP.
    NetStatus Open(std::uint16_t port, int protocol);
    NetStatus BindHost();
    void Close();

    // count: capacity in, bytes received out. The peer text and port (network
    // byte order) are written only when bytes arrive. No NUL is appended.
    NetStatus Receive(char* buffer, std::int32_t& count, char (&peerText)[ADDRESS_TEXT_SIZE],
                      std::uint16_t& peerPort);
    // count: bytes to send in, bytes sent out. peerPort in network byte order.
    NetStatus Send(const char* data, std::int32_t& count, const char* peerText,
                   std::uint16_t peerPort);

    NetState State() const { return state; }
    NetRole Role() const { return role; }
    bool IsOpen() const { return isOpen; }
    bool IsReady() const { return isReady; }
    sock::Handle Handle() const { return socketHandle; }

private:
    sock::Handle socketHandle = sock::INVALID_HANDLE;
    std::int32_t lastResult = 0;
    sock::Address remoteAddress;
    sock::Address localAddress;
    bool isOpen = false;
    bool isReady = false;
    NetRole role = NetRole::None;
    NetState state = NetState::Closed;
};

// Writes the dotted IPv4 text by which peers can reach this machine.
NetStatus GetHostAddress(char (&text)[ADDRESS_TEXT_SIZE]);
