/*
 * Compares an IPv4 address with a fixed table of blocks; one in none of them counts as reachable.
 */
#include "Reach.h"

namespace portmap {

namespace {

struct Block {
    std::uint32_t base;
    int bits;
};

constexpr Block UNREACHABLE[] = {
    {0x00000000, 8},   // 0/8, this network
    {0x0a000000, 8},   // 10/8
    {0x64400000, 10},  // 100.64/10, carrier-grade NAT
    {0x7f000000, 8},   // 127/8
    {0xa9fe0000, 16},  // 169.254/16
    {0xac100000, 12},  // 172.16/12
    {0xc0a80000, 16},  // 192.168/16
    {0xe0000000, 3},   // multicast, reserved and broadcast (224/3)
};

}  // namespace

bool ReachableFromOutside(std::uint32_t ip)
{
    for (const Block& block : UNREACHABLE) {
        const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.bits);
        if ((ip & mask) == block.base)
            return false;
    }
    return true;
}

}  // namespace portmap
