// Where a datagram came from or goes to, as the handshake's state machines
// see it: an IPv4 address and a port, with no socket behind them.
#pragma once

#include <array>
#include <cstdint>

namespace secure {

struct Endpoint {
    std::array<std::uint8_t, 4> address{};  // in the order it is written
    std::uint16_t port = 0;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

}  // namespace secure
