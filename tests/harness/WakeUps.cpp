#include "WakeUps.h"

#include "Settled.h"

namespace harness {

std::optional<long> SettledWakeUps(HostProcess& host, Millis period, long most)
{
    if (RunsUnderWine() || RunsUnderChecker()) {
        host.ReadFor(period);
        return std::nullopt;
    }
    pid_t pid = host.Pid();
    return SettledCount(
        host, [pid] { return StatusField(pid, "voluntary_ctxt_switches"); }, period, most);
}

}  // namespace harness
