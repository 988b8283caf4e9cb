// The cryptographic library's set-up, done once and only in secure mode, so
// that a plain chat neither runs nor maps any of it.
#pragma once

namespace secure {

// What a program does when the library meets an error it cannot go on
// from: puts its terminal back and says so in a text of its own, without
// calling into the library. The process then ends with status 1, whether
// or not this returns.
using Failure = void (*)();

// Checks the library's version, sets up its secure memory (locked where
// the system allows it) and finishes its initialisation. Nothing the
// library logs reaches the console: its notes are dropped, and an error it
// cannot go on from comes to onFailure (when given) rather than to its own
// text and abort. False when the library is older than the one this
// program needs. Safe to call again; the last onFailure given holds.
bool Start(Failure onFailure = nullptr);

// Keeps the secret and the keys out of dumps from now on (see Dumps.h):
// the process is not dumpable, the library's secure memory, where the
// secret and the session's keys live, is left out of any dump still made,
// and so is every key and secret text made after this. Once Start has
// succeeded; a program's, not a test's, whose process should stay
// dumpable.
void KeepSecretsOutOfDumps();

}  // namespace secure
