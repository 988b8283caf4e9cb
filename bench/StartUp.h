// What secure mode adds to a start, launch by launch, plain and secure in
// turn on each transport: the time from a host's launch to its "Server port
// is" line, and from a client's launch to the line that says it can carry a
// chat's lines; and the processor time each end spent, read from /proc, so
// that a loaded machine, which stretches the times, leaves it alone.
//
//   chat-bench --start-up [--quick] [udp|tcp]
#pragma once

#include <vector>

#include "Settings.h"

namespace bench {

// The exit status: 0, or 1 when an end did not start or connect.
int RunStartUp(const Settings& settings, const std::vector<int>& protocols);

}  // namespace bench
