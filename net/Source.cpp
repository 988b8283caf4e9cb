/*
 * Reduces an address to the source it counts as, copying only the bytes that matter.
 */
#include "Source.h"

#include <algorithm>

namespace sock {

Source SourceOf(const Address& address)
{
    Source source;
    source.family = address.family;
    const std::size_t kept = address.family == Family::IPv4 ? 4 : 8;
    std::copy_n(address.ip.begin(), kept, source.bits.begin());
    return source;
}

}  // namespace sock
