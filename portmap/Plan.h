// The plan of a forwarding's life, with no I/O and the time passed in:
// how long the router is asked for, when it is asked again, how long each
// way of asking may take, and what follows a UPnP refusal.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "Texts.h"

namespace portmap {

using Clock = std::chrono::steady_clock;

// One hour: a host that crashes leaves a forwarding that ends by itself
// soon, and a renewal every half hour costs nothing.
constexpr std::uint32_t LEASE_SECONDS = 3600;

// All of the asking fits in 2 s, after which the host says it has no
// forwarding. NAT-PMP first, with libnatpmp's own retries (RFC 6886: 250 ms,
// doubling: sent at 0, 250 and 750 ms), until 1 s; then UPnP's one search
// for every device type at once, whose answers miniupnpc waits for the
// whole of its delay, and its few requests to the router it found.
constexpr std::chrono::milliseconds NATPMP_FOR{1000};
constexpr std::chrono::milliseconds UPNP_SEARCH_FOR{500};
constexpr std::chrono::milliseconds ASKING_FOR{2000};
static_assert(NATPMP_FOR + UPNP_SEARCH_FOR < ASKING_FOR,
              "UPnP's requests to the router it found need some of the 2 s too");
// Removing the forwarding as the host ends holds its end up no longer.
constexpr std::chrono::milliseconds REMOVING_FOR{1000};

// When to ask again for a forwarding granted at for lifetime seconds: at
// half its life. Nothing for one granted for good (lifetime 0).
std::optional<Clock::time_point> RenewAt(Clock::time_point granted, std::uint32_t lifetime);

// What to do after UPnP's AddPortMapping answered error for port.
enum class Next {
    GiveUp,     // say the router's reason
    Permanent,  // 725: only leases for good; ask for one (and say a crash would leave it)
    NextPort,   // 718 under IGDv1: the same internal port, the next external one
    AnyPort,    // 718 under IGDv2: AddAnyPortMapping, which picks a free one
};
struct UpnpStep {
    Next next = Next::GiveUp;
    std::uint16_t port = 0;  // the external port to ask for next
};
// tries counts the requests made so far; a few next ports are tried, not
// the router's whole range.
UpnpStep AfterRefusal(int error, int igdVersion, bool permanentAsked, std::uint16_t port,
                      int tries);
constexpr int UPNP_TRIES = 8;

// The order: NAT-PMP first, UPnP only when NAT-PMP made no forwarding.
// When neither did, the reason shown is the UPnP router's when one
// answered (an IGD found and its refusal), else NAT-PMP's refusal, which
// is no answer when NAT-PMP had none either.
Refusal ShownRefusal(const Refusal& natpmp, const std::optional<Refusal>& upnp);

}  // namespace portmap
