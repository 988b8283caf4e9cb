// The chats most end-to-end tests start from: a host over TCP that a client
// joins by saying hello, and a host over UDP with a peer to talk to it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "HostProcess.h"
#include "Loopback.h"

namespace harness {

// A host over TCP, started through its dialogue on a free port.
struct TcpHost {
    TcpHost() { StartHost(host, TCP, port); }

    // client connects and says greeting; true once the host has shown it.
    ::testing::AssertionResult Join(TcpPeer& client, const std::string& greeting);

    std::uint16_t port = FreePort();
    HostProcess host;
};

// A host over UDP, started through its dialogue on a free port.
struct UdpHost {
    UdpHost() { StartHost(host, UDP, port); }

    std::uint16_t port = FreePort();
    HostProcess host;
    UdpPeer peer;
};

// The same as fixtures.
class TcpChat : public ::testing::Test, protected TcpHost {};
class UdpChat : public ::testing::Test, protected UdpHost {};

}  // namespace harness
