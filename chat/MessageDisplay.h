// How the text of a message is shown to the operator: every line it holds
// on a line of its own, every control byte made visible. No I/O here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text of one shown line as it may be written to a terminal: one
// trailing line end dropped, control bytes (any other newline among them)
// and malformed UTF-8 escaped, tab and printable text (UTF-8 included)
// unchanged.
std::string MakeVisible(std::string_view message);

// The lines a received message shows as, each on a line of its own with
// its mark, so that nothing the peer sends can start a line that looks like
// the chat's own: its text cut at every line end ("\n" or "\r\n"), as a
// stream's lines are, each part made visible. A line end that ends the
// message ends its last part and starts none; an empty message, and one
// that is a line end alone, show as one empty line.
std::vector<std::string> VisibleLines(std::string_view message);

// The length of what MakeVisible gives when that is the message's own
// first bytes, nothing escaped: the message can then be shown from where
// it lies, without a copy, as one line. std::string_view::npos when
// something must be, a line end within it included.
std::size_t UnchangedLength(std::string_view message);
