// Which of its addresses a host names to its peers, and which of a host's
// addresses a client tries: choices made on lists alone, so that they can
// be judged without the machine's network.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "Protocol.h"
#include "Socket.h"

// The IPv6 address a host names: a global unicast address (2000::/3)
// before a unique local one (fc00::/7), each in the list's order. Nothing
// else is usable by a peer elsewhere: not loopback, not link-local (which
// needs a zone the peer cannot know), and not an address that is temporary
// or deprecated, which may be gone before the peer uses it.
std::optional<std::array<std::uint8_t, 16>> ChooseHostIPv6(
    const std::vector<sock::InterfaceAddress6>& addresses);

// Whether an IPv4 address (network byte order) is in 127.0.0.0/8.
bool IsLoopbackIPv4(std::uint32_t ip);

// The addresses a client tries, in order, of those a lookup found. Over TCP
// all of them, in the resolver's order: the first that connects is taken.
// Over UDP nothing tells that a datagram arrived, so there is one: the
// first IPv4 address, which every host takes, else the first.
std::vector<sock::Address> ConnectOrder(const std::vector<sock::Address>& found, Protocol protocol);
