// A process that Wine leaves behind as it exits: its main thread has ended,
// and so has everything the program itself does, while a thread of Wine's
// own waits in read() for a wake-up from a server that has gone. Such a
// process never ends by itself.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace harness {

// Whether the process's leader has ended while another of its threads still
// runs: /proc shows the leader as a zombie with further tasks.
bool MainEndedWithThreadsLeft(pid_t pid);

// For how long the leader may stay a zombie with threads left before they
// count as left behind: the threads of any process take a moment to end
// after its leader.
constexpr std::chrono::seconds kLeftBehindAfter{3};

}  // namespace harness
