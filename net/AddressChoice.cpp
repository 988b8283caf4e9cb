#include "AddressChoice.h"

namespace {

// A rank for each kind of address a host may name; higher is better.
enum class Rank { Unusable, UniqueLocal, Global };

Rank RankOf(const sock::InterfaceAddress6& address)
{
    if (address.temporary || address.deprecated)
        return Rank::Unusable;
    std::uint8_t first = address.ip[0];
    if ((first & 0xE0) == 0x20)  // 2000::/3
        return Rank::Global;
    if ((first & 0xFE) == 0xFC)  // fc00::/7
        return Rank::UniqueLocal;
    // Loopback, link-local, multicast, IPv4 in IPv6 form and the rest.
    return Rank::Unusable;
}

}  // namespace

std::optional<std::array<std::uint8_t, 16>> ChooseHostIPv6(
    const std::vector<sock::InterfaceAddress6>& addresses)
{
    const sock::InterfaceAddress6* best = nullptr;
    Rank bestRank = Rank::Unusable;
    for (const sock::InterfaceAddress6& address : addresses) {
        Rank rank = RankOf(address);
        if (rank > bestRank) {
            best = &address;
            bestRank = rank;
        }
    }
    if (!best)
        return std::nullopt;
    return best->ip;
}

bool IsLoopbackIPv4(std::uint32_t ip)
{
    return reinterpret_cast<const unsigned char*>(&ip)[0] == 127;
}

std::vector<sock::Address> ConnectOrder(const std::vector<sock::Address>& found, Protocol protocol)
{
    if (protocol == Protocol::Tcp || found.empty())
        return found;
    for (const sock::Address& address : found) {
        if (address.family == sock::Family::IPv4)
            return {address};
    }
    return {found.front()};
}
