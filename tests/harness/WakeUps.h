// How often a host wakes while a test watches it.
#pragma once

#include <optional>

#include "HostProcess.h"
#include "Loopback.h"

namespace harness {

// The host's voluntary context switches while the test reads its output for
// a while, or nothing where they cannot be counted: under Wine the host is
// a process of its own, not the one started, and Valgrind wakes it by
// itself.
std::optional<long> WakeUpsOver(HostProcess& host, Millis period);

}  // namespace harness
