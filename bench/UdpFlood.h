// A secure UDP host under a flood of cookie-less M1s, as strangers send
// them from other loopback addresses (127.0.0.2 and up, one socket and
// thread each, as fast as each sends): how long our client from
// 127.0.0.1 takes to get in, and how many datagrams a second the host
// takes meanwhile (those sent less those the kernel dropped at its full
// queue, from /proc/net/udp6). Three strangers and six, several rounds
// each, for our host, each variant given, and with --windows the Windows
// build's host under Wine (our Linux client gets in to it), flat out and
// at 4000 a second from each stranger.
//
//   chat-bench --udp-flood [--quick] [--windows] [--variant NAME=PATH...]
#pragma once

#include <vector>

#include "Hosts.h"
#include "Settings.h"

namespace bench {

// The exit status: 0, or 1 when a host did not start.
int RunUdpFlood(const Settings& settings, const std::vector<Variant>& variants, bool windows);

}  // namespace bench
