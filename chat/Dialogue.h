// The start-up questions: which transport, which port.
#pragma once

#include <cstdint>
#include <iosfwd>

// Each returns false when the input ends before a valid answer.
bool AskProtocol(std::istream& in, std::ostream& out, int& protocolChoice);
bool AskPort(std::istream& in, std::ostream& out, std::uint16_t& port);
