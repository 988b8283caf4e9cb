/*
 * Holds the mapper's decisions as plain functions that keep no state: when to renew, what follows
 * a UPnP refusal, and which refusal to show.
 */
#include "Plan.h"

namespace portmap {

std::optional<Clock::time_point> RenewAt(Clock::time_point granted, std::uint32_t lifetime)
{
    if (lifetime == 0)
        return std::nullopt;
    // A lease of a second or two is renewed after one, not at once and
    // again and again.
    const std::chrono::milliseconds half{std::uint64_t{lifetime} * 500};
    // A lifetime of 7200 gives 3,600,000 ms, one hour; a lifetime of 1 gives 500 ms, raised to
    // 1000.
    return granted + std::max(half, std::chrono::milliseconds{1000});
}

UpnpStep AfterRefusal(int error, int igdVersion, bool permanentAsked, std::uint16_t port, int tries)
{
    if (tries >= UPNP_TRIES)
        return {Next::GiveUp, port};
    constexpr int ONLY_PERMANENT = 725;
    constexpr int CONFLICT = 718;
    if (error == ONLY_PERMANENT && !permanentAsked)
        return {Next::Permanent, port};
    if (error == CONFLICT) {
        if (igdVersion >= 2)
            return {Next::AnyPort, port};
        // Port 65535 has no next one and falls through to giving up, as adding 1 would wrap to 0.
        if (port < 65535)
            return {Next::NextPort, static_cast<std::uint16_t>(port + 1)};
    }
    return {Next::GiveUp, port};
}

Refusal ShownRefusal(const Refusal& natpmp, const std::optional<Refusal>& upnp)
{
    if (upnp && upnp->answered)
        return *upnp;
    return natpmp;
}

}  // namespace portmap
