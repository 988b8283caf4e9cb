// UTF-8 text onto a Windows console, which takes UTF-16.
#pragma once

#include <windows.h>

#include <string_view>

namespace platform {

// UTF-8 to the console as UTF-16: WriteFile of UTF-8 bytes under code page
// 65001 splits characters across writes badly on older consoles. False
// when the console has gone.
bool WriteConsoleText(HANDLE output, std::string_view text);

}  // namespace platform
