/*
 * Decides whether a source may have another answer from a single stored time: SourceOf cuts an
 * address to its key, Admit finds or creates that key's entry and moves its time on, and MakeRoom
 * runs first when a newcomer meets a full table.
 */
#include "RateLimit.h"

#include <algorithm>
#include <cstring>

namespace secure {

Source SourceOf(const Endpoint& endpoint)
{
    // The unused bytes stay zero, so equality and the eight-byte hash agree for one IPv4 address.
    Source source;
    source.length = endpoint.length == 16 ? 8 : 4;
    std::copy_n(endpoint.address.begin(), source.length, source.bits.begin());
    return source;
}

std::size_t RateLimit::Hash::operator()(const Source& source) const
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, source.bits.data(), sizeof bits);
    // Mixed, so that neighbouring addresses spread over the buckets.
    bits = (bits ^ source.length) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(bits ^ (bits >> 29));
}

bool RateLimit::Admit(const Source& source, Clock::time_point now)
{
    auto entry = full.find(source);
    if (entry == full.end()) {
        if (full.size() >= SOURCES)
            MakeRoom(now);
        entry = full.emplace(source, now).first;
    }
    Clock::time_point& due = entry->second;
    due = std::max(due, now);
    // The limit is 200 ms: five calls at one instant find due 0, 50, 100, 150 and 200 ms ahead and
    // pass, the sixth finds 250.
    if (due - now > (BURST - 1) * INTERVAL)
        return false;
    due += INTERVAL;
    return true;
}

void RateLimit::MakeRoom(Clock::time_point now)
{
    if (std::erase_if(full, [now](const auto& entry) { return entry.second <= now; }) != 0)
        return;
    full.erase(std::min_element(full.begin(), full.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; }));
}

}  // namespace secure
