// Loopback peers that talk to the host the way a chat client would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "HostProcess.h"

namespace harness {

class UdpPeer {
public:
    UdpPeer();  // bound to 127.0.0.1 on a free port
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    std::uint16_t Port() const { return port; }
    bool SendTo(std::uint16_t hostPort, std::string_view datagram);
    // The next datagram, if one comes in time.
    std::optional<std::string> Receive(Millis limit);

private:
    int fd = -1;
    std::uint16_t port = 0;
};

class TcpPeer {
public:
    TcpPeer() = default;
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    // Connects to 127.0.0.1, trying again until the host listens or the
    // limit passes.
    bool Connect(std::uint16_t hostPort, Millis limit);
    // One attempt: 0 on success, else the errno of the failure.
    int TryConnect(std::uint16_t hostPort);
    bool Send(std::string_view bytes);
    // Reads until count bytes have come or the limit passes.
    std::string Receive(std::size_t count, Millis limit);
    // Whether the host has ended the connection (end of stream or reset).
    bool ClosedByHost(Millis limit);
    void Close();
    void Reset();  // closes with a reset instead of an orderly end

private:
    int fd = -1;
};

}  // namespace harness
