// The host's ending signals while it holds a forwarding at its router:
// Ctrl-C, a kill and a hang-up (SIGINT, SIGTERM, SIGHUP; on Windows
// CTRL_C, CTRL_BREAK and CTRL_CLOSE) end it through its wait, not in a handler, since removing
// the forwarding is network I/O. The handler only rings the wait.
#pragma once

#include "Wake.h"

namespace platform {

// From now on those signals ring wake (which must outlive the process's
// run) instead of ending the process. A signal that was ignored stays
// ignored.
void CatchEndingSignals(const Wake& wake);
// The signals go back to what had them before.
void ReleaseEndingSignals();
// The signal caught, or 0.
int CaughtSignal();
// Ends the process as caught would have: with what the console's own
// handling puts back, and the exit status of that signal's default.
[[noreturn]] void EndAsSignalled(int caught);

}  // namespace platform
