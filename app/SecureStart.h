// A program's way into secure mode, on the standard streams: the library
// set up, the secret taken or made and kept, normalised, for the run. Only
// with --secure, so that a plain chat pays nothing for it.
#pragma once

#include "CommandLine.h"
#include "SecretStore.h"

constexpr const char* LIBRARY_FAILED = "Secure mode cannot start: libgcrypt is too old\n";
constexpr const char* SECRET_TOO_LONG = "Secure mode takes a secret of at most 1024 bytes\n";

// False, with what went wrong shown, when the program is to end with
// status 1.
bool StartSecure(Program program, secure::SecretStore& secret);
