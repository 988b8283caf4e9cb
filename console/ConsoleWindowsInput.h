// What the chat loop's wait needs of the Windows console, inside the chat
// library only: the object to wait on for the standard input.
#pragma once

#include <windows.h>

namespace platform {

// Signalled while the standard input has something or has ended: the
// console's input handle, or the event of the thread that reads any other
// standard input. Null when there is neither (before Prepare).
HANDLE InputWaitable();

}  // namespace platform
