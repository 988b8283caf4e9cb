#include "Settled.h"

namespace harness {

long SettledCount(HostProcess& host, const std::function<long()>& count, Millis period, long most)
{
    const int periods = 10;
    long added = 0;
    for (int i = 0; i < periods; ++i) {
        long before = count();
        host.ReadFor(period);
        added = count() - before;
        if (added <= most)
            break;
    }
    return added;
}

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
