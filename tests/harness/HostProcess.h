// Runs the built chat host or client as a child process whose standard input and
// output belong to the test, on pipes or on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Loopback.h"

namespace harness {

// The command that runs the host: CHAT_SERVER_LAUNCHER's words (an emulator
// such as wine), then CHAT_SERVER; by default the host this build made.
std::vector<std::string> HostCommand();
// The same for the client (CHAT_CLIENT), with its arguments.
std::vector<std::string> ClientCommand(const std::vector<std::string>& arguments);
bool RunsUnderWine();
// Whether a checker (Valgrind) runs the program, which slows it a lot.
bool RunsUnderChecker();
// The command run with its standard input from a file (or /dev/null).
std::vector<std::string> WithInputFrom(const std::string& path, std::vector<std::string> words);
// The command with its standard error in its output, for a test that
// looks at what a library might write there.
std::vector<std::string> WithErrorsInOutput(std::vector<std::string> words);

class HostProcess {
public:
    // Pipes for both; a pseudo-terminal for both; a pseudo-terminal for
    // the input and a pipe for the output.
    enum class Console { Pipes, Terminal, TerminalInput };

    explicit HostProcess(Console console = Console::Pipes);
    // Runs another program the same way, for comparison with the host.
    explicit HostProcess(const std::vector<std::string>& command, Console console = Console::Pipes);
    ~HostProcess();  // kills the host if it still runs
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t Pid() const { return pid; }
    // The pseudo-terminal's local modes (c_lflag), or -1 without one.
    long TerminalModes() const;

    void Write(std::string_view text);
    void CloseInput();
    // Stops reading the host's output, as an operator's pipe that goes away.
    void CloseOutput();

    // Waits for text in the output after what earlier waits matched; on
    // success the match is consumed.
    bool WaitFor(std::string_view text, Millis limit);
    // Reads for the whole time and returns, and consumes, what came after
    // the last match.
    std::string ReadFor(Millis limit);
    // Everything written so far.
    const std::string& Output() const { return output; }
    std::string Unmatched() const { return output.substr(matched); }

    // The exit status once the host has ended by itself, or nothing when it
    // still runs after the limit. A process whose main thread has ended
    // while a thread of it waits on (Wine leaves such processes behind, see
    // LeftBehind.h) is ended a few seconds later, past the limit if need be,
    // with kStatusLost: what it meant to return is not known.
    std::optional<int> WaitExit(Millis limit);
    void Kill();

private:
    bool ReadSome(Millis limit);
    void EndLeftBehind();
    void Append(const char* data, std::size_t length);

    pid_t pid = -1;
    std::string command;  // for the harness's notes
    int input = -1;
    int outputFd = -1;
    int terminal = -1;  // the pseudo-terminal's master, whichever way it is used
    std::string output;
    std::size_t matched = 0;
    std::optional<int> exitStatus;
    bool windowsLineEnds = false;
    std::string ownWinePrefix;  // the copy this program runs in, if any
    std::string wineEnd;        // what ends the programs left in it
    bool heldReturn = false;
};

// The status of a process that ended its main but had to be ended itself.
constexpr int kStatusLost = -1;

constexpr int UDP = 0;
constexpr int TCP = 1;

// A number field of /proc/PID/status ("VmHWM" in KiB, "voluntary_ctxt_switches"), or -1.
long StatusField(pid_t pid, const std::string& field);
// The descriptors a process has open (in /proc/PID/fd), or -1.
int OpenDescriptors(pid_t pid);

// A folder of the test's own, removed with what is in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    std::string path;
};

// The path as the program under test names it: Wine's programs see the
// Linux root as drive Z:.
inline std::string ProgramPath(const std::string& path)
{
    if (!RunsUnderWine())
        return path;
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

// Starts a host on the port with the protocol (0 UDP, 1 TCP) and waits for
// its "Server port is: " line. Fails the running test when it does not come.
void StartHost(HostProcess& host, int protocol, std::uint16_t port);
// The same for a host on a pseudo-terminal, whose line ends there are
// "\r\n".
void StartOnTerminal(HostProcess& host, int protocol, std::uint16_t port);

}  // namespace harness
