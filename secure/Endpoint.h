// Where a datagram came from or goes to, as the handshake's state machines
// see it: an IPv4 or IPv6 address and a port, with no socket behind them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace secure {

struct Endpoint {
    // In the order it is written; an IPv4 address in the first four bytes.
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;
    std::uint8_t length = 4;  // of the address: 4 (IPv4) or 16 (IPv6)
    std::uint32_t scope = 0;  // an IPv6 address's zone, else 0

    // The address's own bytes, as a cookie covers them.
    std::span<const std::uint8_t> Address() const { return {address.data(), length}; }

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

}  // namespace secure
