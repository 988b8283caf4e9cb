// The console operations that differ between platforms.
#pragma once

#include "Socket.h"

// Sets up the standard streams; call before any other console use.
void PrepareConsole();

// Shows the platform's "press a key" prompt and waits for one key press.
// Returns at once when the input has ended.
void WaitForKeyPress();

// Whether typed input can be read now without waiting (a whole line on a
// terminal, any bytes on a pipe, or the end of input).
bool KeyWaiting();

// Waits until the socket or, when asked, the keyboard has input, or until
// the time is up, whichever comes first. False when the standard output
// has gone (nobody reads what the host writes any more).
bool WaitForInput(sock::Handle socket, bool watchKeyboard, int timeoutMs);
