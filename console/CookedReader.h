// The Windows console's cooked reads, for the dialogue: whole lines as the
// console edits and echoes them, handed over as UTF-8 with LF line ends.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// ReadConsoleW rather than ReadFile: under code page 65001, many versions
// of the console host give NUL bytes for every character outside ASCII.
class CookedReader {
public:
    explicit CookedReader(HANDLE input) : input(input) {}

    // Waits for a line and hands over as much of it as fits; 0 at the end
    // of input.
    int Read(char* buffer, int size);

private:
    void ReadLine();

    HANDLE input;
    std::string pending;
    wchar_t highSurrogate = 0;  // the first half of a pair, waiting for its second
    bool ended = false;
};

}  // namespace platform
