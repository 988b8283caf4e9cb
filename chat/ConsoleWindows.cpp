// The console on Windows: a console, or any other standard input (a Windows
// pipe, the Unix pipe Wine hands over, a file, the null device), which a
// thread of its own reads.
#include <winsock2.h>
#include <windows.h>
#include <conio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "ConsolePlatform.h"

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

// ---- The reader of a standard input that is not a console ----
//
// Nothing else works on every such handle: PeekNamedPipe fails on the Unix
// pipe that Wine hands a program started from a Linux shell, a file or the
// null device cannot be waited on, and a console-less _kbhit sees nothing.
// A blocking ReadFile works on all of them.
class InputReader {
public:
    // Starts the thread; false when it could not be.
    bool Start(HANDLE from)
    {
        ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = ready ? CreateThread(nullptr, 0, Run, from, 0, nullptr) : nullptr;
        if (!thread) {
            std::lock_guard hold(lock);
            ended = true;
            if (ready)
                SetEvent(ready);
            return false;
        }
        CloseHandle(thread);
        return true;
    }

    // Set while bytes or the end of input wait to be taken.
    HANDLE Ready() const { return ready; }

    // Waits for bytes; 0 at the end of input.
    int Read(char* buffer, int size)
    {
        if (size <= 0 || !ready)
            return 0;
        WaitForSingleObject(ready, INFINITE);
        std::lock_guard hold(lock);
        std::size_t count = std::min(held.size(), static_cast<std::size_t>(size));
        held.copy(buffer, count);
        held.erase(0, count);
        Taken();
        return static_cast<int>(count);
    }

    // Appends what has come, without waiting. False once the end of input
    // has been handed over and nothing is left.
    bool Take(std::string& bytes)
    {
        std::lock_guard hold(lock);
        if (held.empty())
            return !ended;
        if (bytes.empty())
            bytes.swap(held);
        else
            bytes += held;
        held.clear();
        Taken();
        return !ended;
    }

private:
    // The most held for the loop before the thread stops reading: a large
    // file waits in itself rather than in memory.
    static constexpr std::size_t HELD_LIMIT = 64 * 1024;

    static DWORD WINAPI Run(void* from);

    // Under the lock.
    void Taken()
    {
        if (held.empty() && !ended)
            ResetEvent(ready);
        room.notify_one();
    }

    std::mutex lock;
    std::condition_variable room;
    std::string held;
    bool ended = false;
    HANDLE ready = nullptr;
};

// Never destroyed: the thread may still be in ReadFile while exit runs the
// destructors of static objects, and ends only with the process.
InputReader* reader = nullptr;

DWORD WINAPI InputReader::Run(void* from)
{
    InputReader& self = *reader;
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        // Whatever the failure (ERROR_BROKEN_PIPE, ERROR_HANDLE_EOF, a handle
        // that cannot be read at all), nothing more will come.
        bool read =
            ReadFile(static_cast<HANDLE>(from), chunk, sizeof chunk, &got, nullptr) && got > 0;
        std::unique_lock hold(self.lock);
        if (!read) {
            self.ended = true;
            SetEvent(self.ready);
            return 0;
        }
        self.held.append(chunk, got);
        SetEvent(self.ready);
        self.room.wait(hold, [&self] { return self.held.size() < HELD_LIMIT; });
    }
}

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

// The length of the UTF-8 sequence that a lead byte starts, 1 for any
// other byte (the conversion shows a stray byte as U+FFFD).
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

// Where a character cut short at the end of text starts, or text.size().
// It is held for the next write: a stream's buffer can split a character
// between two writes, and converting each part alone would show two U+FFFD.
std::size_t CutCharacterStart(std::string_view text)
{
    std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) != 0x80)
            return SequenceLength(byte) > back ? size - back : size;
    }
    return size;
}

bool WriteWide(const wchar_t* text, std::size_t count)
{
    // Old console hosts refuse one very large write.
    constexpr std::size_t PIECE = 8192;
    while (count > 0) {
        std::size_t piece = std::min(count, PIECE);
        if (piece < count && IS_HIGH_SURROGATE(text[piece - 1]))
            --piece;
        DWORD written = 0;
        if (!WriteConsoleW(output, text, static_cast<DWORD>(piece), &written, nullptr) ||
            written == 0)
            return false;
        text += written;
        count -= written;
    }
    return true;
}

// UTF-8 to the console as UTF-16: WriteFile of UTF-8 bytes under code page
// 65001 splits characters across writes badly on older consoles.
bool WriteConsoleText(std::string_view text)
{
    if (text.empty())
        return true;
    std::wstring wide(text.size(), L'\0');
    int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size()));
    return count > 0 && WriteWide(wide.data(), static_cast<std::size_t>(count));
}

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
    bool Write(std::string_view text)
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
                        if (c == '\r')
                            MoveTo(0, Cursor().Y);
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

private:
    enum class State { Ground, Escape, Csi } state = State::Ground;
    std::string parameters;
    bool wrapPending = false;  // the last text filled its row to the end

    bool Flush(std::string_view text)
    {
        if (text.empty())
            return true;
        if (!WriteConsoleText(text))
            return false;
        char last = text.back();
        CONSOLE_SCREEN_BUFFER_INFO info{};
        wrapPending = last != '\r' && last != '\n' && last != '\b' &&
                      GetConsoleScreenBufferInfo(output, &info) && info.dwCursorPosition.X == 0 &&
                      info.dwCursorPosition.Y > 0;
        return true;
    }

    // Where a VT terminal's cursor is.
    COORD Cursor() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(output, &info);
        COORD at = info.dwCursorPosition;
        if (wrapPending) {
            at.X = static_cast<SHORT>(info.dwSize.X - 1);
            --at.Y;
        }
        return at;
    }

    void MoveTo(int x, int y) const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(output, &info))
            Move(info, x, y);
    }

    int Count() const
    {
        int n = std::atoi(parameters.c_str());
        return n > 0 ? n : 1;
    }

    void Apply(char final)
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(output, &info))
            return;
        COORD at = Cursor();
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
            case 'J': {
                // To the end of the window; rows below it are not shown.
                Move(info, at.X, at.Y);
                int rows = info.srWindow.Bottom - at.Y;
                Clear(info, at, info.dwSize.X - at.X + std::max(rows, 0) * info.dwSize.X);
                break;
            }
            default: break;  // colours and the like: the text shows without them
        }
    }

    static void Move(const CONSOLE_SCREEN_BUFFER_INFO& info, int x, int y)
    {
        COORD to;
        to.X = static_cast<SHORT>(std::clamp(x, 0, info.dwSize.X - 1));
        to.Y = static_cast<SHORT>(std::clamp(y, 0, info.dwSize.Y - 1));
        SetConsoleCursorPosition(output, to);
    }

    static void Clear(const CONSOLE_SCREEN_BUFFER_INFO& info, COORD from, int cells)
    {
        if (cells <= 0)
            return;
        DWORD done = 0;
        FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(cells), from, &done);
        FillConsoleOutputAttribute(output, info.wAttributes, static_cast<DWORD>(cells), from,
                                   &done);
    }
};

VtFallback vtFallback;
std::string cutCharacter;  // the start of a character the last write cut short

bool WriteToConsole(std::string_view text)
{
    std::string joined;
    if (!cutCharacter.empty()) {
        joined = cutCharacter + std::string(text);
        text = joined;
        cutCharacter.clear();
    }
    std::size_t whole = CutCharacterStart(text);
    cutCharacter.assign(text.substr(whole));
    text = text.substr(0, whole);
    if (keysOn && !consoleDoesVt)
        return vtFallback.Write(text);
    return WriteConsoleText(text);
}

// Whether the console acts on VT sequences, found by trying a harmless one:
// a console that takes them leaves the cursor where it was. Wine's console
// accepts ENABLE_VIRTUAL_TERMINAL_PROCESSING and then shows the sequences
// as text; what that wrote is put back as it was.
bool ConsoleActsOnVt()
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

// ---- The console's cooked reads, for the dialogue ----

// ReadConsoleW rather than ReadFile: under code page 65001, many versions
// of the console host give NUL bytes for every character outside ASCII.
class CookedReader {
public:
    int Read(char* buffer, int size)
    {
        if (size <= 0)
            return 0;
        // A read interrupted by Ctrl-C gives nothing; the handler ends the
        // process meanwhile. A bound in case a console does so for ever.
        for (int attempt = 0; pending.empty() && !ended && attempt < 100; ++attempt)
            ReadLine();
        if (pending.empty())
            return 0;
        std::size_t count = std::min(pending.size(), static_cast<std::size_t>(size));
        pending.copy(buffer, count);
        pending.erase(0, count);
        return static_cast<int>(count);
    }

private:
    void ReadLine()
    {
        wchar_t wide[1024];
        DWORD got = 0;
        if (!ReadConsoleW(input, wide, static_cast<DWORD>(std::size(wide)), &got, nullptr)) {
            ended = true;
            return;
        }
        std::wstring text(wide, got);
        // Ctrl-Z ends the input, as at the Windows command prompt; the text
        // before it is the last.
        if (std::size_t z = text.find(L'\x1a'); z != std::wstring::npos) {
            text.resize(z);
            ended = true;
        }
        // Enter gives CR LF; the dialogue reads LF-ended lines.
        for (std::size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;)
            text.erase(at, 1);
        // A character whose surrogates a long line split between two reads.
        text.insert(0, highSurrogate);
        highSurrogate.clear();
        if (!ended && !text.empty() && IS_HIGH_SURROGATE(text.back())) {
            highSurrogate = text.back();
            text.pop_back();
        }
        if (text.empty())
            return;
        int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
        if (count <= 0)
            return;
        std::size_t start = pending.size();
        pending.resize(start + static_cast<std::size_t>(count));
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                            pending.data() + start, count, nullptr, nullptr);
    }

    std::string pending;
    std::wstring highSurrogate;
    bool ended = false;
};

CookedReader cookedReader;

// ---- The wait ----

// One socket's selection, with an event of its own that is kept while the
// socket is given.
struct Watch {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    long selected = 0;          // the network events it is selected for
    long wanted = 0;            // the ones this wait asks for
    bool connectEnded = false;  // a connect asked for had ended before the wait
};

std::vector<Watch> watches;

constexpr long SOCKET_EVENTS = FD_READ | FD_CLOSE;

void Want(sock::Handle handle, long events)
{
    if (handle == sock::INVALID_HANDLE)
        return;
    auto socket = static_cast<SOCKET>(handle);
    auto found = std::find_if(watches.begin(), watches.end(),
                              [socket](const Watch& watch) { return watch.socket == socket; });
    if (found == watches.end()) {
        Watch watch;
        watch.socket = socket;
        watch.event = WSACreateEvent();
        if (watch.event == WSA_INVALID_EVENT)
            return;
        watches.push_back(watch);
        found = watches.end() - 1;
    }
    found->wanted |= events;
}

// Whether a connect under way has ended already, either way. Wine records
// a connect's end when a socket is first selected, though it came before,
// but not when the socket is selected again; one that ended between two
// waits would go unseen.
bool ConnectEnded(SOCKET socket)
{
    fd_set written;
    fd_set failed;
    FD_ZERO(&written);
    FD_ZERO(&failed);
    FD_SET(socket, &written);
    FD_SET(socket, &failed);
    timeval now{0, 0};
    return select(0, nullptr, &written, &failed, &now) > 0;
}

void PlanWatches(const Waiting& waiting)
{
    for (Watch& watch : watches)
        watch.wanted = 0;
    Want(waiting.socket, SOCKET_EVENTS);
    Want(waiting.listener, FD_ACCEPT);
    Want(waiting.connecting, FD_CONNECT);
    std::erase_if(watches, [](const Watch& watch) {
        if (watch.wanted != 0)
            return false;
        // A handle no longer given; if it is already closed, this fails
        // harmlessly.
        WSAEventSelect(watch.socket, nullptr, 0);
        WSACloseEvent(watch.event);
        return true;
    });
    for (Watch& watch : watches) {
        // Every socket is selected again at every wait. Windows hands a
        // closed handle's value out again at once, and the chat closes its
        // socket and opens another between two waits (it reopens its
        // endpoint after an error): the new socket has no selection, nothing
        // tells it from the old one, and unselected it would never wake the
        // wait. Selecting again also makes the wait level-triggered: a
        // socket with data left unread (the loop reads one datagram per
        // wake, or a bounded number) wakes it again, as does a listener with
        // clients queued. This replaces, too, the selection an accepted
        // socket inherits from its listener. A signal left from the last
        // selection goes first; the new one sets the event again at once
        // for whatever is pending.
        WSAResetEvent(watch.event);
        bool selected = WSAEventSelect(watch.socket, watch.event, watch.wanted) == 0;
        watch.selected = selected ? watch.wanted : 0;
        // A connect's end happens once, and selecting again does not record
        // it again: it is asked for.
        watch.connectEnded = (watch.selected & FD_CONNECT) != 0 && ConnectEnded(watch.socket);
        if (watch.connectEnded)
            WSASetEvent(watch.event);
    }
}

// What a socket that signalled has to report.
void Collect(Watch& watch, Ready& ready)
{
    if (WaitForSingleObject(watch.event, 0) != WAIT_OBJECT_0)
        return;
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(watch.socket, watch.event, &happened) != 0) {
        WSAResetEvent(watch.event);
        happened.lNetworkEvents = 0;
    }
    long events = happened.lNetworkEvents & watch.selected;
    if (events & SOCKET_EVENTS)
        ready.socket = true;
    if (events & FD_ACCEPT)
        ready.listener = true;
    // Whatever the outcome: the endpoint reads it from the socket.
    if ((events & FD_CONNECT) || watch.connectEnded)
        ready.connected = true;
    watch.connectEnded = false;
}

HANDLE InputWaitable()
{
    if (inputIsConsole)
        return input;
    return reader ? reader->Ready() : nullptr;
}

}  // namespace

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

    if (!inputIsConsole) {
        reader = new InputReader;
        reader->Start(input);
    }
}

bool InputIsTerminal()
{
    return inputIsConsole;
}

int ReadInput(char* buffer, int size)
{
    if (inputIsConsole)
        return cookedReader.Read(buffer, size);
    return reader ? reader->Read(buffer, size) : 0;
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
    // not as VT sequences; mouse and window records are not asked for.
    DWORD keys = savedInputMode;
    keys &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    keys |= ENABLE_PROCESSED_INPUT;
    keysOn = true;
    SetConsoleMode(input, keys);
    consoleDoesVt = false;
    if (outputIsConsole) {
        DWORD processed = savedOutputMode | ENABLE_PROCESSED_OUTPUT;
        consoleDoesVt = SetConsoleMode(output, processed | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
                        ConsoleActsOnVt();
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
            if (records[i].EventType != KEY_EVENT)
                continue;
            const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
            ConsoleKeyRecord record;
            record.keyDown = key.bKeyDown != FALSE;
            record.repeatCount = key.wRepeatCount;
            record.virtualKeyCode = key.wVirtualKeyCode;
            record.unicodeChar = static_cast<char16_t>(key.uChar.UnicodeChar);
            record.controlKeyState = key.dwControlKeyState;
            consoleKeys.Feed(record, keys);
        }
    }
    return true;
}

bool WriteOutput(std::string_view text)
{
    if (!output || output == INVALID_HANDLE_VALUE)
        return false;
    if (outputIsConsole)
        return WriteToConsole(text);
    // Line ends as the C++ streams write them in text mode, so that what
    // the dialogue wrote and what the chat writes end their lines alike.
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

// Every socket's event and the input's waitable in one wait. A socket is
// reported again at every wait while it has data unread or a client
// queued, so the caller may read one datagram, or a bounded number, per
// report and leave the rest for the next pass; a connect that has ended is
// reported while the socket is still given as connecting. A closed output
// is never seen here, only by the next write.
Ready Wait(const Waiting& waiting)
{
    PlanWatches(waiting);
    HANDLE objects[4];
    DWORD count = 0;
    for (const Watch& watch : watches)
        objects[count++] = watch.event;
    HANDLE inputObject = waiting.input ? InputWaitable() : nullptr;
    if (inputObject)
        objects[count++] = inputObject;

    DWORD timeout = waiting.timeoutMs < 0 ? INFINITE : static_cast<DWORD>(waiting.timeoutMs);
    Ready ready;
    if (count == 0) {
        Sleep(timeout);
        return ready;
    }
    DWORD result = WaitForMultipleObjects(count, objects, FALSE, timeout);
    if (result == WAIT_TIMEOUT)
        return ready;
    if (result == WAIT_FAILED)
        Sleep(std::min<DWORD>(timeout, 10));  // no hot loop on a handle gone bad
    // The wait names only the first object that is signalled.
    for (Watch& watch : watches)
        Collect(watch, ready);
    if (inputObject && WaitForSingleObject(inputObject, 0) == WAIT_OBJECT_0)
        ready.input = true;
    return ready;
}

}  // namespace platform
