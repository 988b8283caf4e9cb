// What each platform's console provides to the console operations.
#pragma once

#include "Socket.h"

namespace platform {

// Sets up the process for the console; called once at start.
void Prepare();
// Reads what the standard input has, waiting for some; 0 at its end.
int ReadInput(char* buffer, int size);
// Reads one key press without waiting for Enter; at once at the end of input.
void ReadOneKey();
// Whether the standard input can be read now without waiting.
bool InputAvailable();
// Waits until the socket or, when asked, the keyboard has input, or until
// the time is up. False when the standard output is known to have gone.
bool WaitForInput(sock::Handle socket, bool watchKeyboard, int timeoutMs);

}  // namespace platform
