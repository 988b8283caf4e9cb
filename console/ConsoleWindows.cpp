// The console on Windows: its modes, put back on every way the process
// ends, and the console operations. A console's cooked reads, its text and
// its VT fallback have files of their own, and so has the thread that reads
// any other standard input (a Windows pipe, the Unix pipe Wine hands over,
// a file, the null device).
#include <windows.h>
#include <conio.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ConsolePlatform.h"
#include "ConsoleText.h"
#include "ConsoleWindowsInput.h"
#include "CookedReader.h"
#include "Utf8.h"
#include "VtFallback.h"
#include "WindowsInputReader.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

namespace platform {
namespace {

HANDLE input = nullptr;
HANDLE output = nullptr;
bool inputIsConsole = false;
bool outputIsConsole = false;

// What the console had before; put back on every way the process ends.
UINT savedInputCodePage = 0;
UINT savedOutputCodePage = 0;
DWORD savedInputMode = 0;
DWORD savedOutputMode = 0;
std::atomic<bool> keysOn{false};
// In key mode the console either interprets VT sequences itself or, where
// it refuses that mode, the few the line editor writes are done here.
bool consoleDoesVt = false;

ConsoleKeys consoleKeys;

// Never destroyed: the thread may still be in ReadFile while exit runs the
// destructors of static objects, and ends only with the process.
InputReader* reader = nullptr;
// Made once the standard handles are known.
std::optional<CookedReader> cookedReader;
std::optional<VtFallback> vtFallback;

// ---- Console modes, and putting them back ----

void RestoreModes()
{
    if (!keysOn.exchange(false))
        return;
    SetConsoleMode(input, savedInputMode);
    if (outputIsConsole)
        SetConsoleMode(output, savedOutputMode);
}

// The code pages belong to the console, which the shell that started the
// program goes on using.
void RestoreConsole()
{
    RestoreModes();
    if (savedInputCodePage)
        SetConsoleCP(savedInputCodePage);
    if (savedOutputCodePage)
        SetConsoleOutputCP(savedOutputCodePage);
}

// Ctrl-C, Ctrl-Break, closing the console window, logging off: the modes go
// back, then the next handler (the default one ends the process) runs.
BOOL WINAPI OnConsoleControl(DWORD)
{
    RestoreConsole();
    return FALSE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*)
{
    RestoreConsole();
    return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int)
{
    RestoreConsole();
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

// ---- Console output ----

// The start of a character the last write cut short, held for the next:
// a caller may split a character between two writes, and each part
// converted alone would show as U+FFFD.
std::string cutCharacter;

bool WriteToConsole(std::string_view text)
{
    std::string joined;
    if (!cutCharacter.empty()) {
        joined.swap(cutCharacter);
        joined += text;
        text = joined;
    }
    std::size_t unfinished = Utf8Unfinished(text);
    cutCharacter.assign(text.substr(text.size() - unfinished));
    text.remove_suffix(unfinished);
    if (keysOn && !consoleDoesVt)
        return vtFallback->Write(text);
    return WriteConsoleText(output, text);
}

bool WriteBytes(std::string_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
        if (!WriteFile(output, text.data(), piece, &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

// ---- Console input ----

ConsoleKeyRecord KeyRecord(const KEY_EVENT_RECORD& key)
{
    ConsoleKeyRecord record;
    record.keyDown = key.bKeyDown != FALSE;
    record.repeatCount = key.wRepeatCount;
    record.virtualKeyCode = key.wVirtualKeyCode;
    record.unicodeChar = static_cast<char16_t>(key.uChar.UnicodeChar);
    record.controlKeyState = key.dwControlKeyState;
    return record;
}

}  // namespace

HANDLE InputWaitable()
{
    if (inputIsConsole)
        return input;
    return reader ? reader->Ready() : nullptr;
}

void Prepare()
{
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    inputIsConsole = input && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode);
    outputIsConsole = output && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode);

    // Zero when the process has no console.
    savedInputCodePage = GetConsoleCP();
    savedOutputCodePage = GetConsoleOutputCP();
    if (savedInputCodePage)
        SetConsoleCP(CP_UTF8);
    if (savedOutputCodePage)
        SetConsoleOutputCP(CP_UTF8);
    std::atexit(RestoreConsole);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    SetUnhandledExceptionFilter(OnCrash);
    std::signal(SIGABRT, OnAbort);

    if (inputIsConsole) {
        cookedReader.emplace(input);
    } else {
        reader = new InputReader;
        reader->Start(input);
    }
    if (outputIsConsole)
        vtFallback.emplace(output);
}

bool InputIsTerminal()
{
    return inputIsConsole;
}

bool OutputIsTerminal()
{
    return outputIsConsole;
}

bool OutputTakesVt()
{
    return outputIsConsole && consoleDoesVt;
}

int ReadInput(char* buffer, int size)
{
    if (inputIsConsole)
        return cookedReader->Read(buffer, size);
    return reader ? reader->Read(buffer, size) : 0;
}

void WipeMemory(void* data, std::size_t size)
{
    if (size > 0)
        SecureZeroMemory(data, size);
}

void ReadOneKey()
{
    if (inputIsConsole) {
        _getch();
        return;
    }
    char key = 0;
    ReadInput(&key, 1);
}

void BeginKeys()
{
    if (!inputIsConsole || keysOn)
        return;
    if (!GetConsoleMode(input, &savedInputMode))
        return;
    if (outputIsConsole && !GetConsoleMode(output, &savedOutputMode))
        savedOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    // Ctrl-C still interrupts (processed input); keys come as key records,
    // not as VT sequences; mouse records are not asked for, and the
    // window's size changes are, so that the line is drawn again.
    DWORD keys = savedInputMode;
    keys &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                ENABLE_VIRTUAL_TERMINAL_INPUT);
    keys |= ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
    keysOn = true;
    SetConsoleMode(input, keys);
    consoleDoesVt = false;
    if (outputIsConsole) {
        DWORD processed = savedOutputMode | ENABLE_PROCESSED_OUTPUT;
        consoleDoesVt = SetConsoleMode(output, processed | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
                        ConsoleActsOnVt(output);
        if (!consoleDoesVt)
            SetConsoleMode(output, processed);
    }
}

void EndKeys()
{
    RestoreModes();
}

// A Windows console program is not stopped and continued.
bool Resumed()
{
    return false;
}

// The console tells of its size among its input records.
bool Resized()
{
    return false;
}

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!outputIsConsole || !GetConsoleScreenBufferInfo(output, &info))
        return 0;
    return std::max(info.srWindow.Right - info.srWindow.Left + 1, 0);
}

bool TakeInput(std::string& bytes, std::vector<Key>& keys)
{
    if (!inputIsConsole)
        return reader && reader->Take(bytes);
    // Every record is read, the ones that are not keys too (focus, window
    // size): one left behind keeps the input signalled, and the wait would
    // return at once for ever.
    INPUT_RECORD records[64];
    const auto now = ConsoleKeys::Clock::now();
    bool resized = false;
    for (int round = 0; round < 64; ++round) {
        DWORD pending = 0;
        if (!GetNumberOfConsoleInputEvents(input, &pending))
            return false;  // the console has gone
        if (pending == 0)
            break;
        DWORD got = 0;
        DWORD asked = std::min<DWORD>(pending, static_cast<DWORD>(std::size(records)));
        if (!ReadConsoleInputW(input, records, asked, &got))
            return false;
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType == KEY_EVENT)
                consoleKeys.Feed(KeyRecord(records[i].Event.KeyEvent), now, keys);
            else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT)
                resized = true;
        }
    }
    // A drag of the window's edge gives many: the line is drawn once.
    if (resized)
        keys.push_back(Key{Key::Kind::Resized, {}});
    return true;
}

// A console's keys wait in the console until they are read.
void WantInput(bool wanted)
{
    if (reader)
        reader->Want(wanted);
}

bool WriteOutput(std::string_view text)
{
    if (!output || output == INVALID_HANDLE_VALUE)
        return false;
    if (outputIsConsole)
        return WriteToConsole(text);
    // Line ends as Windows programs write them to a file or a pipe: "\r\n",
    // whether the dialogue or the chat wrote the line.
    if (text.find('\n') == std::string_view::npos)
        return WriteBytes(text);
    std::string lines;
    lines.reserve(text.size() + 16);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r'))
            lines += '\r';
        lines += text[at];
    }
    return WriteBytes(lines);
}

}  // namespace platform
