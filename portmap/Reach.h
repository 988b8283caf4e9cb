// Whether an address a router names as its own can be reached from the
// internet: the host only tells its operator to give out one that can.
#pragma once

#include <cstdint>

namespace portmap {

// ip in host byte order. Not reachable: private (10/8, 172.16/12,
// 192.168/16), shared by a carrier-grade NAT (100.64/10), loopback
// (127/8), link-local (169.254/16), unspecified (0/8), and multicast
// or reserved (224/3). The documentation
// ranges (192.0.2/24, 198.51.100/24, 203.0.113/24) count as public, since
// a test network uses them as its internet.
bool ReachableFromOutside(std::uint32_t ip);

}  // namespace portmap
