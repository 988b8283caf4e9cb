// Which transport a chat runs over, and the port it uses unless told
// otherwise: what the command line, the dialogue and the endpoint agree
// on, without the endpoint itself.
#pragma once

#include <cstdint>

enum class Protocol { Udp, Tcp };

// The address families a chat may use: both, or the one that -4 or -6
// names.
enum class Families { Both, IPv4, IPv6 };

constexpr std::uint16_t DEFAULT_PORT = 48161;

constexpr const char* ProtocolName(Protocol protocol)
{
    return protocol == Protocol::Udp ? "UDP" : "TCP";
}
