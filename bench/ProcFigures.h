// What the system tells about a running process and the ports it holds,
// read from /proc and from ss.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace bench {

struct Usage {
    double cpuMs = 0;
    long wakeups = 0;  // voluntary context switches: the waits it woke from
};

// Summed over the process's threads.
Usage ReadUsage(pid_t pid);
Usage operator-(const Usage& after, const Usage& before);

// Whether something listens on (TCP) or is bound to (UDP) the port.
bool PortInUse(std::uint16_t port, bool tcp);

// The receive buffer the system granted a UDP socket on the port, in bytes,
// as ss reports it; -1 when it cannot tell.
long GrantedReceiveBuffer(std::uint16_t port);

}  // namespace bench
