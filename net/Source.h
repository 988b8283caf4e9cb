// Where traffic comes from, as the limits on strangers count it: an IPv4
// address, or an IPv6 /64. One home or one host on IPv6 holds a whole /64
// and may use any address in it, so counting its addresses one by one
// would give a single stranger billions of sources.
#pragma once

#include <array>
#include <compare>
#include <cstdint>

#include "Socket.h"

namespace sock {

struct Source {
    Family family = Family::IPv4;
    // The IPv4 address in the first four bytes, or the /64's eight.
    std::array<std::uint8_t, 8> bits{};

    friend auto operator<=>(const Source&, const Source&) = default;
};

// The port and an IPv6 zone play no part.
Source SourceOf(const Address& address);

}  // namespace sock
