// The counters of one direction of a UDP session: a counter seen before is
// refused, and so is one older than the newest minus WINDOW.
#pragma once

#include <cstdint>

namespace secure {

class ReplayWindow {
public:
    static constexpr std::uint64_t WINDOW = 64;

    // Whether counter may still be taken. Ask before decrypting.
    bool Fresh(std::uint64_t counter) const;
    // Marks counter seen; only once its datagram has authenticated, so that
    // a forgery cannot move the window.
    void Mark(std::uint64_t counter);

private:
    bool any = false;
    std::uint64_t newest = 0;
    // Bit d-1 is newest - d, for d from 1 to WINDOW; newest itself is seen.
    std::uint64_t seen = 0;
};

}  // namespace secure
