// How often a host wakes while a test watches it.
#pragma once

#include <optional>

#include "HostProcess.h"
#include "Loopback.h"

namespace harness {

// The host's voluntary context switches over a period once it has settled
// (SettledCount: periods in a row until one adds at most `most`), or nothing
// where they cannot be counted: under Wine the host is a process of its
// own, not the one started, and Valgrind wakes it by itself.
std::optional<long> SettledWakeUps(HostProcess& host, Millis period, long most);

}  // namespace harness
