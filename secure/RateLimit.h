// How often a host answers one source: a bucket of BURST answers for each
// source, refilled by one every INTERVAL, so that a stranger who sends
// from few addresses gets few answers however fast it sends, while a
// client from any other source always finds its own bucket full. There is
// deliberately no cap on the answers of all sources together: a flood
// from many sources would then take the client's answer too.
//
// WireGuard's figures: a burst of 5 and 20 a second. A client needs one
// answer a handshake (two when its first cookie comes too late), and a
// source may be a NAT with many clients behind it, so 20 a second keeps
// them all in; to an address a stranger forges, the host sends at most
// 20 small datagrams a second.
//
// The table holds at most SOURCES. A bucket that is full again is no
// different from none, so it goes when room is needed; when every source
// has spent some in the last quarter of a second, the one nearest full
// gives its place to the newcomer. Sources beyond the bound are therefore
// not limited at all: a flood from that many sources is bounded only by
// how fast the host reads, which is where a flood from forged addresses
// stands in any case. No I/O; the time is passed in.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "Endpoint.h"
#include "HostEvents.h"

namespace secure {

// Where traffic comes from, as limits on strangers count it: an IPv4
// address, or an IPv6 /64 (one home or host holds a whole /64). The rule
// is the endpoint's sock::SourceOf, on the state machines' own address.
struct Source {
    std::uint8_t length = 4;  // of bits used: 4 (IPv4) or 8 (the /64)
    std::array<std::uint8_t, 8> bits{};

    friend auto operator<=>(const Source&, const Source&) = default;
};

// The port and an IPv6 zone play no part.
Source SourceOf(const Endpoint& endpoint);

class RateLimit {
public:
    static constexpr int BURST = 5;
    static constexpr Clock::duration INTERVAL = std::chrono::milliseconds(50);  // 20 a second
    static constexpr std::size_t SOURCES = 1024;

    // Whether source may have one more answer now; one is taken if so. A
    // refusal takes nothing.
    bool Admit(const Source& source, Clock::time_point now);

    std::size_t Sources() const { return full.size(); }

private:
    struct Hash {
        std::size_t operator()(const Source& source) const;
    };
    // When each source's bucket is full again: an answer puts it off by
    // INTERVAL, and one is given while it is less than BURST of them ahead.
    using Table = std::unordered_map<Source, Clock::time_point, Hash>;

    // Drops the buckets that are full again, or else the one nearest full.
    void MakeRoom(Clock::time_point now);

    Table full;
};

}  // namespace secure
