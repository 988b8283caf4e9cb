// A stranger who sends UDP datagrams as if from another program's address
// and port on loopback, as an attacker off the path does with forged
// source addresses. An ordinary socket cannot take a port that is bound
// already, so this writes the IPv4 and UDP headers itself on a raw socket,
// which needs CAP_NET_RAW (root): tests that need it skip, and say so,
// without it. The harness runs natively, so the Windows build under Wine is
// sent to the same way.
#pragma once

#include <cstdint>
#include <string_view>

namespace harness {

// Whether this process may open a raw socket.
bool CanSpoof();
// One datagram to 127.0.0.1:toPort that seems to come from
// 127.0.0.1:fromPort.
bool SendSpoofed(std::uint16_t fromPort, std::uint16_t toPort, std::string_view payload);

}  // namespace harness
