// A program's way into secure mode, on the standard streams: the library
// set up, the secret taken or made and kept, normalised, for the run. Only
// with --secure, so that a plain chat pays nothing for it.
#pragma once

#include "CommandLine.h"
#include "SecretStore.h"

constexpr const char* LIBRARY_FAILED = "Secure mode cannot start: libgcrypt is too old\n";
constexpr const char* SECRET_TOO_LONG = "Secure mode takes a secret of at most 1024 bytes\n";
// Written in place of libgcrypt's own text when it meets an error it
// cannot go on from; the program then ends with status 1.
constexpr const char* LIBRARY_STOPPED =
    "Secure mode ended: libgcrypt met an error it cannot go on from\n";

// False, with what went wrong shown, when the program is to end with
// status 1. From here on the secret and the keys stay out of dumps.
bool StartSecure(Program program, secure::SecretStore& secret);
