// The console on a POSIX terminal, pipe or file.
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "ConsolePlatform.h"
#include "WriteAllPosix.h"

namespace platform {
namespace {

bool inputIsTerminal = false;

// The terminal's modes before key mode, put back on every way out. Only
// async-signal-safe calls touch them from the handlers.
termios savedModes{};
termios keyModes{};
volatile sig_atomic_t keysOn = 0;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t resized = 0;
std::atomic<int> columns{0};

int QueryColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

// Bracketed paste: the terminal marks where a paste begins and ends, so
// that its control bytes are not taken for keys. Asked for only where the
// output is the terminal; write() is safe in the signal handlers.
constexpr char PASTE_MARKS_ON[] = "\x1b[?2004h";
constexpr char PASTE_MARKS_OFF[] = "\x1b[?2004l";
volatile sig_atomic_t pasteMarks = 0;

void Tell(const char* sequence, std::size_t length)
{
    if (pasteMarks)
        (void)!write(STDOUT_FILENO, sequence, length);
}

void RestoreModes()
{
    if (keysOn) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
        Tell(PASTE_MARKS_OFF, sizeof PASTE_MARKS_OFF - 1);
    }
}

// Ctrl-C, a kill, a hang-up: the terminal gets its modes back, then the
// signal does what it would have done.
void OnEndingSignal(int number)
{
    RestoreModes();
    keysOn = 0;
    signal(number, SIG_DFL);
    raise(number);
}

// Ctrl-Z: the shell gets the terminal as it was; key mode comes back on fg.
void OnStop(int)
{
    int saved = errno;
    RestoreModes();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    errno = saved;
}

void OnContinue(int)
{
    int saved = errno;
    signal(SIGTSTP, OnStop);
    if (keysOn) {
        tcsetattr(STDIN_FILENO, TCSANOW, &keyModes);
        Tell(PASTE_MARKS_ON, sizeof PASTE_MARKS_ON - 1);
        resumed = 1;
    }
    errno = saved;
}

void OnResize(int)
{
    int saved = errno;
    columns = QueryColumns();
    resized = 1;
    errno = saved;
}

void Handle(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

}  // namespace

void Prepare()
{
    // A write to a closed output then fails instead of killing the
    // process, which ends by itself with its usual status.
    signal(SIGPIPE, SIG_IGN);
    inputIsTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedModes) == 0;
}

bool InputIsTerminal()
{
    return inputIsTerminal;
}

bool OutputIsTerminal()
{
    return isatty(STDOUT_FILENO);
}

bool OutputTakesVt()
{
    return OutputIsTerminal();
}

int ReadInput(char* buffer, int size)
{
    ssize_t got;
    do {
        got = read(STDIN_FILENO, buffer, static_cast<size_t>(size));
    } while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : static_cast<int>(got);
}

void WipeMemory(void* data, std::size_t size)
{
    if (size > 0)
        explicit_bzero(data, size);
}

void ReadOneKey()
{
    char key = 0;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        // A pipe or a file: one byte, or at once at the end of input.
        (void)!read(STDIN_FILENO, &key, 1);
        return;
    }
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    (void)!read(STDIN_FILENO, &key, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void BeginKeys()
{
    if (!inputIsTerminal || keysOn)
        return;
    if (tcgetattr(STDIN_FILENO, &savedModes) != 0)
        return;
    // Only line editing, echo and flow control go: Ctrl-C, Ctrl-Z and
    // Ctrl-\ stay signals, and output processing still turns "\n" into
    // "\r\n". A Ctrl-S would otherwise freeze every message that arrives
    // until a Ctrl-Q, which few people know to type.
    keyModes = savedModes;
    keyModes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keyModes.c_iflag &= static_cast<tcflag_t>(~IXON);
    keyModes.c_cc[VMIN] = 1;
    keyModes.c_cc[VTIME] = 0;
    columns = QueryColumns();
    Handle(SIGINT, OnEndingSignal);
    Handle(SIGTERM, OnEndingSignal);
    Handle(SIGHUP, OnEndingSignal);
    Handle(SIGQUIT, OnEndingSignal);
    Handle(SIGTSTP, OnStop);
    Handle(SIGCONT, OnContinue);
    Handle(SIGWINCH, OnResize);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keyModes) != 0)
        return;
    pasteMarks = isatty(STDOUT_FILENO);
    Tell(PASTE_MARKS_ON, sizeof PASTE_MARKS_ON - 1);
    keysOn = 1;
    std::atexit([] { EndKeys(); });
}

void EndKeys()
{
    RestoreModes();
    keysOn = 0;
}

bool Resumed()
{
    bool was = resumed;
    resumed = 0;
    return was;
}

bool Resized()
{
    bool was = resized;
    resized = 0;
    return was;
}

int TerminalColumns()
{
    return columns;
}

bool TakeInput(std::string& bytes, std::vector<Key>&)
{
    // Only called once the wait has seen input: this read does not wait.
    char chunk[4096];
    ssize_t got;
    do {
        got = read(STDIN_FILENO, chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    bytes.append(chunk, static_cast<std::size_t>(got));
    return true;
}

// Nothing reads ahead here: input not read waits in its pipe or terminal.
void WantInput(bool)
{
}

namespace {

// The line editor ends its rows with CR LF, which a terminal whose output
// processing turns LF into CR LF itself would get as CR CR LF.
std::string_view OneReturn(std::string_view text, std::string& storage)
{
    if (!keysOn || !(keyModes.c_oflag & OPOST) || !(keyModes.c_oflag & ONLCR) ||
        text.find("\r\n") == std::string_view::npos)
        return text;
    storage.clear();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))
            storage += text[at];
    }
    return storage;
}

}  // namespace

bool WriteOutput(std::string_view text)
{
    std::string storage;
    return WriteAll(STDOUT_FILENO, OneReturn(text, storage));
}

}  // namespace platform
