// Runs the built chat host as a child process whose standard input and
// output belong to the test, on pipes or on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harness {

using Millis = std::chrono::milliseconds;

// How long the host may take to come up: longer under an emulator.
Millis StartupWait();
// The usual wait for one expected reaction of the host.
Millis ReplyWait();

class HostProcess {
public:
    enum class Console { Pipes, Terminal };

    explicit HostProcess(Console console = Console::Pipes);
    ~HostProcess();  // kills the host if it still runs
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t Pid() const { return pid; }

    void Write(std::string_view text);
    void CloseInput();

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
    // still runs after the limit.
    std::optional<int> WaitExit(Millis limit);
    void Kill();

private:
    bool ReadSome(Millis limit);

    pid_t pid = -1;
    int input = -1;
    int outputFd = -1;
    std::string output;
    std::size_t matched = 0;
    std::optional<int> exitStatus;
};

// A port that is free for both UDP and TCP on loopback just now.
std::uint16_t FreePort();

// Starts a host on the port with the protocol (0 UDP, 1 TCP) and waits for
// its "Server port is: " line. Fails the running test when it does not come.
void StartHost(HostProcess& host, int protocol, std::uint16_t port);

}  // namespace harness
