// What a console gives for the keys and events the line editor takes, next
// to what Windows documents and the terminal shows. Run it in a terminal, under Wine (wine-run)
// or on Windows, and do what it asks; each step waits at most ten seconds.
//
// - Home and End: "Virtual-Key Codes" (Microsoft Learn) gives VK_HOME
//   (0x24) and VK_END (0x23) in the key event's wVirtualKeyCode.
// - Two wide (CJK) characters: a terminal shows them in four columns; a
//   console whose cursor moves fewer cells no longer agrees with the
//   terminal on where the cursor stands after them.
// - A resize: with ENABLE_WINDOW_INPUT, "a change in the size of the
//   console screen buffer" is reported as a WINDOW_BUFFER_SIZE_EVENT
//   ("INPUT_RECORD structure", Microsoft Learn), and the window's width
//   that GetConsoleScreenBufferInfo gives (srWindow) is the new one, which
//   the chat cuts wide lines at.
//
// Under tmux the steps can be driven from outside:
//   tmux send-keys -t probe Home; tmux send-keys -t probe End;
//   tmux resize-window -t probe -x 60
// Exit status 0 when all agree, 1 when one does not, 2 when the console could not be set up.
#include <windows.h>

#include <cstdio>

namespace {

HANDLE input;
HANDLE output;

// The next record of the kind wanted, or false when none came in time.
bool NextRecord(WORD kind, INPUT_RECORD& record)
{
    const ULONGLONG deadline = GetTickCount64() + 10000;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        if (WaitForSingleObject(input, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0)
            return false;
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got))
            return false;
        if (got == 1 && record.EventType == kind &&
            (kind != KEY_EVENT || record.Event.KeyEvent.bKeyDown))
            return true;
    }
    return false;
}

// One finding a row, short enough for a narrowed window.
bool Row(const char* what, unsigned expected, unsigned seen)
{
    std::printf("%-22s expected %#x seen %#x %s\r\n", what, expected, seen,
                expected == seen ? "agrees" : "DIFFERS");
    return expected == seen;
}

bool Key(const char* name, WORD documented)
{
    std::printf("Press %s\r\n", name);
    std::fflush(stdout);
    INPUT_RECORD record{};
    if (!NextRecord(KEY_EVENT, record)) {
        std::printf("%-22s no key came\r\n", name);
        return false;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    std::printf("  char 0x%04X  state 0x%04lX\r\n", static_cast<unsigned>(key.uChar.UnicodeChar),
                key.dwControlKeyState);
    char what[64];
    std::snprintf(what, sizeof what, "%s: virtual key", name);
    return Row(what, documented, key.wVirtualKeyCode);
}

bool WideCharacters()
{
    CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
    GetConsoleScreenBufferInfo(output, &before);
    DWORD written = 0;
    WriteConsoleW(output, L"\x65E5\x672C", 2, &written, nullptr);
    GetConsoleScreenBufferInfo(output, &after);
    std::printf("\r\n");
    return Row("two CJK: cells moved", 4,
               static_cast<unsigned>(after.dwCursorPosition.X - before.dwCursorPosition.X));
}

unsigned WindowColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output, &info);
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool Resize()
{
    const unsigned before = WindowColumns();
    std::printf("Resize the window\r\n");
    std::fflush(stdout);
    INPUT_RECORD record{};
    bool came = NextRecord(WINDOW_BUFFER_SIZE_EVENT, record);
    bool agrees = Row("resize: event type", WINDOW_BUFFER_SIZE_EVENT, came ? record.EventType : 0);
    // Asked after the event, or after its ten seconds when none came.
    return Row("resize: width changed", 1, WindowColumns() != before ? 1 : 0) && agrees;
}

}  // namespace

int main()
{
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode))
        return 2;
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                              ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT);
    bool agrees = Key("Home", VK_HOME);
    agrees = Key("End", VK_END) && agrees;
    agrees = WideCharacters() && agrees;
    agrees = Resize() && agrees;
    SetConsoleMode(input, mode);
    std::printf("%s\r\n", agrees ? "all agree" : "some differ");
    return agrees ? 0 : 1;
}
