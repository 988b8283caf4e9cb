// The cryptographic library's set-up, done once and only in secure mode, so
// that a plain chat neither runs nor maps any of it.
#pragma once

namespace secure {

// Checks the library's version, sets up its secure memory (locked where
// the system allows it) and finishes its initialisation. False when the
// library is older than the one this program needs. Safe to call again.
bool Start();

}  // namespace secure
