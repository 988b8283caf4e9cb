// Counts over a host that has settled: wake-ups or CPU time measured while
// the host should rest, on a machine that may be busy.
#pragma once

#include <functional>

#include "HostProcess.h"

namespace harness {

// What count() adds up over periods in a row, the host's output read
// meanwhile, until a period adds at most `most` or ten periods have passed;
// the last period's sum. A host may still be finishing earlier work (taking
// in its input, say) when the count begins, for longer on a busy machine,
// and one that then rests shows it in the next period; a host that wakes
// on a timer, or spins, shows it in every one.
long SettledCount(HostProcess& host, const std::function<long()>& count, Millis period, long most);

}  // namespace harness
