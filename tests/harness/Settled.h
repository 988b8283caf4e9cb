// Counts over a host that has settled: wake-ups or CPU time measured while
// the host should rest, on a machine that may be busy.
#pragma once

#include <functional>
#include <optional>

#include "HostProcess.h"
#include "Loopback.h"

namespace harness {

// What count() adds up over periods in a row, the host's output read
// meanwhile, until a period adds at most `most` or ten periods have passed;
// the last period's sum. A host may still be finishing earlier work (taking
// in its input, say) when the count begins, for longer on a busy machine,
// and one that then rests shows it in the next period; a host that wakes
// on a timer, or spins, shows it in every one.
long SettledCount(HostProcess& host, const std::function<long()>& count, Millis period, long most);

// The host's voluntary context switches over a period once it has settled,
// or nothing where they cannot be counted: under Wine the host is a process
// of its own, not the one started, and Valgrind wakes it by itself.
std::optional<long> SettledWakeUps(HostProcess& host, Millis period, long most);

}  // namespace harness
