// How the text of a message is shown to the operator: every control byte
// made visible. No I/O here.
#pragma once

#include <string>
#include <string_view>

// The message text as it may be written to a terminal: one trailing line
// end dropped, control bytes and malformed UTF-8 escaped, tab, newline and
// printable text (UTF-8 included) unchanged.
std::string MakeVisible(std::string_view message);
