// UTF-8 text onto a Windows console, which takes UTF-16.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>

namespace platform {

// UTF-8 to the console as UTF-16: WriteFile of UTF-8 bytes under code page
// 65001 splits characters across writes badly on older consoles. False
// when the console has gone.
bool WriteConsoleText(HANDLE output, std::string_view text);

// Where a character cut short at the end of text starts, or text.size().
// It is held for the next write: a stream's buffer can split a character
// between two writes, and converting each part alone would show two U+FFFD.
std::size_t CutCharacterStart(std::string_view text);

}  // namespace platform
