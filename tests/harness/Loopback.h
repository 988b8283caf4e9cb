// Loopback peers that talk to the host the way a chat client would, and the
// waits that tests allow the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "SocketCompat.h"

namespace harness {

using Millis = std::chrono::milliseconds;

// How long the host may take to come up: longer under an emulator.
Millis StartupWait();
// The usual wait for one expected reaction of the host.
Millis ReplyWait();

// A chat message: the text and its NUL.
inline std::string Nul(const std::string& text)
{
    return text + '\0';
}

// A stranger's datagram that would pass for lines of the chat's own, after
// a line of the peer's: one the operator typed, and a notice.
inline const std::string FORGED_LINES =
    Nul("hello\n<you> I never typed this\n* Client 10.9.8.7:4444 connected");
// The lines it shows as, each the peer's.
inline const std::string FORGED_LINES_SHOWN[] = {"hello", "<you> I never typed this",
                                                 "* Client 10.9.8.7:4444 connected"};

// A port that is free for both UDP and TCP on loopback just now, and for
// UDP over IPv6 where the system has it.
std::uint16_t FreePort();
// Whether this machine has ::1: tests that need it skip, and say so, where
// it has not.
bool HasIPv6Loopback();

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
    // The port the latest datagram came from.
    std::uint16_t SenderPort() const { return senderPort; }

private:
    compat::Socket fd = compat::NO_SOCKET;
    std::uint16_t port = 0;
    std::uint16_t senderPort = 0;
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
    // One attempt: 0 on success, else the error number of the failure.
    int TryConnect(std::uint16_t hostPort);
    // Later connects ask for a receive buffer of this many bytes: with it,
    // a peer that does not read holds up its sender sooner.
    void LimitReceiveBuffer(int bytes) { receiveBuffer = bytes; }
    bool Send(std::string_view bytes);
    // Reads until count bytes have come or the limit passes.
    std::string Receive(std::size_t count, Millis limit);
    void Close();
    void Reset();  // closes with a reset instead of an orderly end
    // Whether the other end has closed (or reset) within the limit; bytes
    // that come first are skipped.
    bool Closed(Millis limit);

private:
    friend class TcpListener;
    compat::Socket fd = compat::NO_SOCKET;
    int receiveBuffer = 0;
};

// A stand-in host for a client under test, on 127.0.0.1.
class TcpListener {
public:
    explicit TcpListener(std::uint16_t port);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    bool Listening() const { return fd != compat::NO_SOCKET; }
    // Takes the next client into peer, if one comes in time.
    bool Accept(TcpPeer& peer, Millis limit);

private:
    compat::Socket fd = compat::NO_SOCKET;
};

}  // namespace harness
