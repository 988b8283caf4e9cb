// What both programs do before their chat: read the command line, set the
// console up, ask what the command line left open, and open the endpoint.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChatSetup.h"
#include "CommandLine.h"
#include "Net.h"
#include "Transcript.h"

// Reads the command line into options. When it asks for help or the
// version, or is wrong, prints what it says and returns the status to end
// with.
std::optional<int> ReadCommandLine(Program program, int argc, const char* const argv[],
                                   Options& options);

// Opens the transcript options ask for, before any question: nothing when
// they ask for none. When it cannot be opened, says why on the standard
// error and sets failed.
std::unique_ptr<Transcript> OpenLog(Program program, const Options& options, bool& failed);

// Sets the console up and asks, on the standard streams, what the options
// leave open (a client's host goes into options.host). Nothing, with a line
// that says so shown, when the input ends before the answers.
std::optional<ChatSetup> AskSetup(Program program, Options& options);

// A host's endpoint bound on the setup's port (over TCP, listening), or a
// client's connecting to host: to the addresses it has in turn, until one
// connects. On failure the endpoint is closed.
NetStatus OpenHost(Net& endpoint, const ChatSetup& setup);
NetStatus OpenClient(Net& endpoint, const ChatSetup& setup, const std::string& host);
// The client's connect to the first of the addresses that connects, each
// but the last given 3 s; the last is left connecting, as Connect leaves
// it. A failure is the last address's.
NetStatus ConnectFirst(Net& endpoint, Protocol protocol, const std::vector<sock::Address>& order);

// The lines by which a host names its addresses, for the families its
// endpoint takes: "Server IP is: " with the IPv4 address, and "Server IPv6
// is: " with a usable IPv6 address when there is one; the IPv6 line alone
// when the host takes IPv6 alone, or has no IPv4 address but loopback.
std::string HostAddressLines(const std::optional<sock::Address>& ipv4,
                             const std::optional<sock::Address>& ipv6, Families takes);
// Shows those lines for the endpoint, and the port's.
void ShowHostAddresses(const Net& endpoint, std::uint16_t port);

// Shows why the endpoint could not be opened.
void ShowOpenFailure(NetStatus status);
