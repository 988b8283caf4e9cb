// The start-up questions: which host (for a client), which transport,
// which port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Protocol.h"
#include "TextStreams.h"

constexpr std::string_view SERVER_BANNER = "----- Chat Server -----\n";
constexpr std::string_view CLIENT_BANNER = "----- Chat Client -----\n";

// Each returns false when the input ends before a valid answer. The
// protocol menu shows the banner before it each time it is asked.
bool AskProtocol(LineInput& in, TextOutput& out, Protocol& protocol,
                 std::string_view banner = SERVER_BANNER);
bool AskPort(LineInput& in, TextOutput& out, std::uint16_t& port);
// The host a client talks to: a dotted address or a name, not blank.
bool AskAddress(LineInput& in, TextOutput& out, std::string& address);
