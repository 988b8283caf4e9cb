// The VT probe of a Windows console, and the console calls that stand in
// for the sequences the line editor writes.
#include "VtFallback.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "ConsoleText.h"

namespace platform {

bool ConsoleActsOnVt(HANDLE output)
{
    constexpr wchar_t probe[] = L"\x1b[0m";
    constexpr DWORD length = static_cast<DWORD>(std::size(probe) - 1);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!GetConsoleScreenBufferInfo(output, &before))
        return false;
    wchar_t characters[length];
    WORD attributes[length];
    DWORD done = 0;
    COORD at = before.dwCursorPosition;
    bool saved =
        ReadConsoleOutputCharacterW(output, characters, length, at, &done) && done == length &&
        ReadConsoleOutputAttribute(output, attributes, length, at, &done) && done == length;
    DWORD written = 0;
    if (!saved || !WriteConsoleW(output, probe, length, &written, nullptr))
        return false;
    CONSOLE_SCREEN_BUFFER_INFO after{};
    if (!GetConsoleScreenBufferInfo(output, &after))
        return false;
    if (after.dwCursorPosition.X == at.X && after.dwCursorPosition.Y == at.Y)
        return true;
    WriteConsoleOutputCharacterW(output, characters, length, at, &done);
    WriteConsoleOutputAttribute(output, attributes, length, at, &done);
    SetConsoleCursorPosition(output, at);
    return false;
}

bool VtFallback::Write(std::string_view text)
{
    std::size_t plain = 0;  // start of the text not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (state == State::Ground) {
            if (c == '\x1b') {
                if (!Flush(text.substr(plain, i - plain)))
                    return false;
                state = State::Escape;
                plain = i + 1;
            } else if (c == '\r' || c == '\n') {
                if (!Flush(text.substr(plain, i - plain)))
                    return false;
                plain = i;
                if (wrapPending) {
                    // The console is where a VT terminal goes on LF.
                    CONSOLE_SCREEN_BUFFER_INFO info{};
                    if (c == '\r' && GetConsoleScreenBufferInfo(output, &info))
                        Move(info, 0, Cursor(info).Y);
                    wrapPending = false;
                    plain = i + 1;
                }
            }
            continue;
        }
        if (state == State::Escape) {
            if (c == '[') {
                state = State::Csi;
                parameters.clear();
            } else {
                state = State::Ground;  // a two-byte sequence: dropped
            }
        } else if (c >= 0x40 && c <= 0x7E) {
            Apply(c);
            state = State::Ground;
        } else if (parameters.size() < 16) {
            parameters += c;
        }
        plain = i + 1;
    }
    return state != State::Ground || Flush(text.substr(plain));
}

bool VtFallback::Flush(std::string_view text)
{
    if (text.empty())
        return true;
    if (!WriteConsoleText(output, text))
        return false;
    char last = text.back();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    wrapPending = last != '\r' && last != '\n' && last != '\b' &&
                  GetConsoleScreenBufferInfo(output, &info) && info.dwCursorPosition.X == 0 &&
                  info.dwCursorPosition.Y > 0;
    return true;
}

COORD VtFallback::Cursor(const CONSOLE_SCREEN_BUFFER_INFO& info) const
{
    COORD at = info.dwCursorPosition;
    if (wrapPending) {
        at.X = static_cast<SHORT>(info.dwSize.X - 1);
        --at.Y;
    }
    return at;
}

int VtFallback::Count() const
{
    int n = std::atoi(parameters.c_str());
    return n > 0 ? n : 1;
}

void VtFallback::Apply(char final)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output, &info))
        return;
    COORD at = Cursor(info);
    wrapPending = false;
    switch (final) {
        case 'A': Move(info, at.X, at.Y - Count()); break;
        case 'B': Move(info, at.X, at.Y + Count()); break;
        case 'C': Move(info, at.X + Count(), at.Y); break;
        case 'D': Move(info, at.X - Count(), at.Y); break;
        case 'G': Move(info, Count() - 1, at.Y); break;
        case 'K':
            Move(info, at.X, at.Y);
            Clear(info, at, info.dwSize.X - at.X);
            break;
        case 'H': {
            // Row and column from the window's top left corner, which is
            // where Ctrl-L draws from.
            int row = std::max(std::atoi(parameters.c_str()), 1);
            std::size_t separator = parameters.find(';');
            int column =
                separator == std::string::npos ? 1 : std::atoi(parameters.c_str() + separator + 1);
            Move(info, std::max(column, 1) - 1, info.srWindow.Top + row - 1);
            break;
        }
        case 'J': {
            // To the end of the window, or (2) all of it; rows below it are
            // not shown.
            COORD from = at;
            if (parameters == "2")
                from = {0, info.srWindow.Top};
            Move(info, at.X, at.Y);
            int rows = info.srWindow.Bottom - from.Y;
            Clear(info, from, info.dwSize.X - from.X + std::max(rows, 0) * info.dwSize.X);
            break;
        }
        default: break;  // colours and the like: the text shows without them
    }
}

void VtFallback::Move(const CONSOLE_SCREEN_BUFFER_INFO& info, int x, int y) const
{
    COORD to;
    to.X = static_cast<SHORT>(std::clamp(x, 0, info.dwSize.X - 1));
    to.Y = static_cast<SHORT>(std::clamp(y, 0, info.dwSize.Y - 1));
    SetConsoleCursorPosition(output, to);
}

void VtFallback::Clear(const CONSOLE_SCREEN_BUFFER_INFO& info, COORD from, int cells) const
{
    if (cells <= 0)
        return;
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(cells), from, &done);
    FillConsoleOutputAttribute(output, info.wAttributes, static_cast<DWORD>(cells), from, &done);
}

}  // namespace platform
