// How the text of a message is shown to the operator: every control byte
// made visible. No I/O here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The message text as it may be written to a terminal: one trailing line
// end dropped, control bytes and malformed UTF-8 escaped, tab, newline and
// printable text (UTF-8 included) unchanged.
std::string MakeVisible(std::string_view message);

// The length of what MakeVisible gives when that is the message's own
// first bytes, nothing escaped: the message can then be shown from where
// it lies, without a copy. std::string_view::npos when something must be.
std::size_t UnchangedLength(std::string_view message);
