// The start-up questions: which host (for a client), which transport,
// which port.
#pragma once

#include <cstdint>
#include <iosfwd>

#include <string>
#include <string_view>

constexpr std::string_view SERVER_BANNER = "----- Chat Server -----\n";
constexpr std::string_view CLIENT_BANNER = "----- Chat Client -----\n";

// Each returns false when the input ends before a valid answer. The
// protocol menu shows the banner before it each time it is asked.
bool AskProtocol(std::istream& in, std::ostream& out, int& protocolChoice,
                 std::string_view banner = SERVER_BANNER);
bool AskPort(std::istream& in, std::ostream& out, std::uint16_t& port);
// The host a client talks to: a dotted address or a name, not blank.
bool AskAddress(std::istream& in, std::ostream& out, std::string& address);
