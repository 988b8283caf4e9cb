// VT sequences on a Windows console that does not act on them: finding out
// whether it does, and where it does not, doing the few the line editor
// writes with console calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// Whether the console acts on VT sequences, found by trying a harmless one:
// a console that takes them leaves the cursor where it was. Wine's console
// accepts ENABLE_VIRTUAL_TERMINAL_PROCESSING and then shows the sequences
// as text; what that wrote is put back as it was.
bool ConsoleActsOnVt(HANDLE output);

// Where the console refuses VT sequences, the ones the line editor writes
// are done with console calls, and any other is dropped. A sequence may be
// split between two writes.
//
// A VT terminal that fills a row's last column keeps its cursor there until
// the next character comes; the console moves it to the next row at once.
// The line editor counts rows the VT way, so a CR, LF or sequence that
// follows a full row is done from where a VT terminal's cursor would be.
class VtFallback {
public:
    explicit VtFallback(HANDLE output) : output(output) {}

    // UTF-8 text with VT sequences; false when the console has gone.
    bool Write(std::string_view text);

private:
    bool Flush(std::string_view text);
    // Where a VT terminal's cursor is, given the console's.
    COORD Cursor(const CONSOLE_SCREEN_BUFFER_INFO& info) const;
    int Count() const;
    void Apply(char final);
    void Move(const CONSOLE_SCREEN_BUFFER_INFO& info, int x, int y) const;
    void Clear(const CONSOLE_SCREEN_BUFFER_INFO& info, COORD from, int cells) const;

    HANDLE output;
    enum class State { Ground, Escape, Csi } state = State::Ground;
    std::string parameters;
    bool wrapPending = false;  // the last text filled its row to the end
};

}  // namespace platform
