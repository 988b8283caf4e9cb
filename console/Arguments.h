// The program's arguments as UTF-8 text, as everything else in the chat is.
#pragma once

#include <string>
#include <vector>

namespace platform {

// argv as given on POSIX. On Windows the C runtime's argv is in the ANSI
// code page, which cannot hold every character of a path or a name; the
// arguments are taken from the wide command line instead.
std::vector<std::string> Utf8Arguments(int argc, const char* const argv[]);

}  // namespace platform
