#include "WakeUps.h"

namespace harness {

std::optional<long> WakeUpsOver(HostProcess& host, Millis period)
{
    if (RunsUnderWine() || RunsUnderChecker()) {
        host.ReadFor(period);
        return std::nullopt;
    }
    long before = StatusField(host.Pid(), "voluntary_ctxt_switches");
    host.ReadFor(period);
    return StatusField(host.Pid(), "voluntary_ctxt_switches") - before;
}

}  // namespace harness
