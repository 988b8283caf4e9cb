// What each platform's console provides: the standard input read as lines
// (a pipe, a file, the null device) or as keys (a terminal, a console), and
// the standard output. The chat loop's wait is in Poller.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Keys.h"

namespace platform {

// Sets up the process for the console; called once, before any other
// call. On Windows this also starts the thread that reads a standard
// input which cannot be waited on (a pipe, a file).
void Prepare();

// Whether the standard input is a terminal or console, whose line the
// chat owns once the dialogue is over.
bool InputIsTerminal();

// Reads what the standard input has, waiting for some: the dialogue's
// cooked reads. 0 at its end.
int ReadInput(char* buffer, int size);
// Reads one key press without waiting for Enter; at once at the end of input.
void ReadOneKey();
// Zeroes memory in a way the compiler may not leave out: what the
// dialogue read may have been a typed secret.
void WipeMemory(void* data, std::size_t size);

// A terminal or console: keys are read without echo and without waiting
// for Enter from now on. Undone by EndKeys and on every way the process
// ends (signals included); a terminal stopped with Ctrl-Z gets its modes
// back while stopped, and key mode again when it continues.
void BeginKeys();
void EndKeys();
// Whether the process has continued after being stopped (Ctrl-Z) since
// the last call: the line being typed is to be drawn again.
bool Resumed();
// Whether the terminal's size has changed since the last call, where that
// comes as a signal (POSIX); a Windows console tells it among its keys.
bool Resized();
// The terminal's width in columns, or 0 when it is not known.
int TerminalColumns();

// Takes what the standard input has now, without waiting: keys from a
// terminal or console in key mode, else bytes. False at the end of the input.
bool TakeInput(std::string& bytes, std::vector<Key>& keys);
// Whether more input is wanted. Where a thread reads the standard input
// ahead of TakeInput (Windows, an input that is not a console), it reads
// no further while none is: what it holds stays held, in order.
void WantInput(bool wanted);

// Whether the standard output is a terminal or console, which shows who
// wrote each line; and whether it acts on VT sequences for colour (on
// Windows known once BeginKeys has run).
bool OutputIsTerminal();
bool OutputTakesVt();

// Writes to the standard output: UTF-8 text, with VT sequences on a
// terminal or console in key mode. False when the output has gone.
bool WriteOutput(std::string_view text);

}  // namespace platform
