// chat-bench --windows: the Windows build's host under Wine next to the
// Winsock floor built with it, started the same way, and next to the Linux
// floor, which shows what Wine itself adds.
#pragma once

#include <vector>

#include "Settings.h"

namespace bench {

int RunWindows(const Settings& settings, const std::vector<int>& protocols);

}  // namespace bench
