// The floor the hosts are measured against: a receiver that waits on its one
// socket with poll() and copies what arrives to standard output, nothing else.
#pragma once

#include <string>

namespace bench {

// protocol "udp" or "tcp"; over TCP it takes one client and ends with it.
int RunFloor(const std::string& protocol, int port);

}  // namespace bench
