// A program's way into secure mode, on the standard streams: the library
// set up, the secret taken or made, the PSK derived from it. Only with
// --secure, so that a plain chat pays nothing for it.
#pragma once

#include "CommandLine.h"
#include "Wiped.h"

constexpr const char* LIBRARY_FAILED = "Secure mode cannot start: libgcrypt is too old\n";

// False, with what went wrong shown, when the program is to end with
// status 1.
bool StartSecure(Program program, secure::Key& psk);
