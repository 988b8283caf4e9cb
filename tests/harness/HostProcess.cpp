#include "HostProcess.h"

#include "LeftBehind.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

#ifndef CHAT_LAUNCHER_DEFAULT
#define CHAT_LAUNCHER_DEFAULT ""
#endif

const char* Setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

}  // namespace

namespace {

std::vector<std::string> Launcher()
{
    std::vector<std::string> words;
    std::istringstream split(Setting("CHAT_SERVER_LAUNCHER", CHAT_LAUNCHER_DEFAULT));
    for (std::string word; split >> word;)
        words.push_back(word);
    return words;
}

}  // namespace

std::vector<std::string> HostCommand()
{
    std::vector<std::string> words = Launcher();
    words.push_back(Setting("CHAT_SERVER", CHAT_SERVER_DEFAULT));
    return words;
}

std::vector<std::string> ClientCommand(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = Launcher();
    words.push_back(Setting("CHAT_CLIENT", CHAT_CLIENT_DEFAULT));
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

bool RunsUnderWine()
{
    return HostCommand().front().find("wine") != std::string::npos;
}

bool RunsUnderChecker()
{
    return HostCommand().front().find("valgrind") != std::string::npos;
}

std::vector<std::string> WithInputFrom(const std::string& path, std::vector<std::string> words)
{
    // The shell opens the file and becomes the program, under the same id.
    words.insert(words.begin(), {"/bin/sh", "-c", "exec \"$@\" < \"$0\"", path});
    return words;
}

std::vector<std::string> WithErrorsInOutput(std::vector<std::string> words)
{
    words.insert(words.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"});
    return words;
}

namespace {

[[noreturn]] void Exec(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    signal(SIGPIPE, SIG_DFL);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Runs a command to its end, its output to the test's; whether it succeeded.
bool RunToEnd(const std::vector<std::string>& words)
{
    pid_t child = fork();
    if (child == 0)
        Exec(words);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Wine's launcher among the words: first, or after what runs it in a
// namespace of its own (ip netns exec).
std::string WineLauncher(const std::vector<std::string>& words)
{
    for (const std::string& word : words) {
        if (word.ends_with("/wine-run"))
            return word;
    }
    return "";
}

// Under Wine a secure program runs in a prefix of its own, as it would run
// on a machine of its own. libgcrypt's entropy gatherer asks for the
// system's handle list as the program first draws random bytes, and Wine's
// one server per prefix crashes now and then when that list is asked for
// while another program of the prefix is starting, taking every program of
// the prefix with it (tests/probes/SystemHandlesProbe.cpp shows it without
// any code of ours; on Windows the query is harmless). The own prefix is a
// copy of the booted build prefix, its files linked and the registry's
// copied, since Wine's server writes the registry anew. A program in a
// network namespace gets one too: Wine's server makes its programs'
// sockets, so it must run in that namespace, started by the program.
bool WantsOwnWinePrefix(const std::vector<std::string>& words)
{
    if (WineLauncher(words).empty())
        return false;
    for (const std::string& word : words) {
        if (word == "--secure" || word == "netns")
            return true;
    }
    return false;
}

std::string CopyWinePrefix(const std::string& tools)
{
    std::string booted = Setting("CHAT_WINEPREFIX", (tools + "/wineprefix").c_str());
    if (access((booted + "/chat-booted").c_str(), F_OK) != 0 && !RunToEnd({tools + "/wine-boot"}))
        return "";
    std::string copies = booted + "-own";
    mkdir(copies.c_str(), 0755);
    std::string copy = copies + "/XXXXXX";
    if (!mkdtemp(copy.data()))
        return "";
    // Only what Wine reads (without its update stamp it would update the
    // copy as it starts): the server saves the registry beside it through
    // temporary files that come and go, and a file may go from drive_c
    // while it is linked, so what must be there is looked for afterwards.
    if (!RunToEnd({"/bin/sh", "-c",
                   "cd \"$0\" || exit 1; cp -al drive_c dosdevices \"$1\"/ 2>/dev/null; "
                   "cp -p *.reg .update-timestamp chat-booted \"$1\"/ && test -d "
                   "\"$1\"/drive_c/windows/system32 "
                   "-a -e \"$1\"/dosdevices/c:",
                   booted, copy})) {
        RunToEnd({"rm", "-rf", copy});
        return "";
    }
    return copy;
}

int ReadableWithin(int fd, Millis limit)
{
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, static_cast<int>(limit.count()));
}

}  // namespace

HostProcess::HostProcess(Console console) : HostProcess(HostCommand(), console)
{
}

HostProcess::HostProcess(const std::vector<std::string>& launched, Console console)
{
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words = launched;
    if (WantsOwnWinePrefix(words)) {
        std::string launcher = WineLauncher(words);
        std::string tools = launcher.substr(0, launcher.rfind('/'));
        ownWinePrefix = CopyWinePrefix(tools);
        if (ownWinePrefix.empty())
            ADD_FAILURE() << "harness: no Wine prefix of its own for " << words.back();
        wineEnd = tools + "/wine-end";
        // env becomes the launcher, under the same id.
        words.insert(words.begin(), {"env", "CHAT_WINEPREFIX=" + ownWinePrefix});
    }
    for (const std::string& word : words)
        command += (command.empty() ? "" : " ") + word;
    // A Windows host writes its line ends as CR LF; the tests read LF.
    for (const std::string& word : words)
        windowsLineEnds = windowsLineEnds || word.ends_with(".exe");
    if (console == Console::Terminal || console == Console::TerminalInput) {
        int master = -1;
        int slave = -1;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
        int fromHost[2] = {-1, -1};
        if (console == Console::TerminalInput && pipe2(fromHost, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
        pid = fork();
        if (pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(console == Console::Terminal ? slave : fromHost[1], STDOUT_FILENO);
            close(master);
            close(slave);
            Exec(words);
        }
        close(slave);
        terminal = master;
        input = master;
        if (console == Console::Terminal) {
            outputFd = master;
        } else {
            close(fromHost[1]);
            outputFd = fromHost[0];
        }
    } else {
        int toHost[2];
        int fromHost[2];
        if (pipe2(toHost, O_CLOEXEC) != 0 || pipe2(fromHost, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
        pid = fork();
        if (pid == 0) {
            dup2(toHost[0], STDIN_FILENO);
            dup2(fromHost[1], STDOUT_FILENO);
            Exec(words);
        }
        close(toHost[0]);
        close(fromHost[1]);
        input = toHost[1];
        outputFd = fromHost[0];
    }
    if (pid < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
}

HostProcess::~HostProcess()
{
    Kill();
    for (int fd : {input, outputFd, terminal}) {
        if (fd >= 0 && fd != terminal)
            close(fd);
    }
    if (terminal >= 0)
        close(terminal);
    if (!ownWinePrefix.empty()) {
        RunToEnd({"env", "CHAT_WINEPREFIX=" + ownWinePrefix, wineEnd});
        RunToEnd({"rm", "-rf", ownWinePrefix});
    }
}

long HostProcess::TerminalModes() const
{
    // The master reports the modes the program set on its side.
    termios modes{};
    if (terminal < 0 || tcgetattr(terminal, &modes) != 0)
        return -1;
    return static_cast<long>(modes.c_lflag);
}

void HostProcess::Write(std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = write(input, text.data(), text.size());
        if (written <= 0) {
            ADD_FAILURE() << "writing to the host: " << std::strerror(errno);
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void HostProcess::CloseInput()
{
    if (input >= 0 && input != outputFd && input != terminal) {
        close(input);
        input = -1;
    }
}

void HostProcess::CloseOutput()
{
    if (outputFd >= 0 && input != outputFd) {
        close(outputFd);
        outputFd = -1;
    }
}

bool HostProcess::ReadSome(Millis limit)
{
    if (outputFd < 0 || ReadableWithin(outputFd, limit) <= 0)
        return false;
    char chunk[4096];
    ssize_t got = read(outputFd, chunk, sizeof chunk);
    if (got <= 0) {
        // The host has gone (a terminal reports that as EIO). A terminal
        // stays open for its modes to be read.
        if (outputFd != terminal)
            close(outputFd);
        outputFd = -1;
        return false;
    }
    Append(chunk, static_cast<std::size_t>(got));
    return true;
}

void HostProcess::Append(const char* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        char c = data[i];
        if (heldReturn) {
            heldReturn = false;
            if (c != '\n')
                output += '\r';
        }
        if (windowsLineEnds && c == '\r') {
            heldReturn = true;
            continue;
        }
        output += c;
    }
}

bool HostProcess::WaitFor(std::string_view text, Millis limit)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        std::size_t at = output.find(text, matched);
        if (at != std::string::npos) {
            matched = at + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0 || outputFd < 0)
            return false;
        ReadSome(left);
    }
}

std::string HostProcess::ReadFor(Millis limit)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0 || outputFd < 0)
            break;
        ReadSome(left);
    }
    std::string unmatched = Unmatched();
    matched = output.size();
    return unmatched;
}

std::optional<int> HostProcess::WaitExit(Millis limit)
{
    if (exitStatus)
        return exitStatus;
    auto deadline = Clock::now() + limit;
    std::optional<Clock::time_point> mainEnded;
    while (pid > 0) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            pid = -1;
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Take in its last words, up to the end of its output.
            while (ReadSome(Millis(200))) {
            }
            break;
        }
        auto now = Clock::now();
        if (!MainEndedWithThreadsLeft(pid)) {
            mainEnded.reset();
        } else if (!mainEnded) {
            mainEnded = now;
        } else if (now - *mainEnded >= kLeftBehindAfter) {
            EndLeftBehind();
            break;
        }
        // A program whose main has ended is given its moment past the limit.
        if (now >= deadline && !mainEnded)
            break;
        // Keep reading so that a host writing its last words never blocks.
        if (!ReadSome(Millis(10)))
            std::this_thread::sleep_for(Millis(5));
    }
    return exitStatus;
}

void HostProcess::EndLeftBehind()
{
    // Its main thread has ended, so the program has said all it will, but
    // the status it ended with went to Wine's server and is not the
    // kernel's to give: the leader's own exit code is its thread's, 0 after
    // pthread_exit whatever the program returned.
    std::cerr << "harness: the main thread of process " << pid << " (" << command
              << ") had ended, but a thread of it still waited after " << kLeftBehindAfter.count()
              << " s: ended it; its exit status is lost\n";
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    exitStatus = kStatusLost;
    while (ReadSome(Millis(200))) {
    }
}

void HostProcess::Kill()
{
    if (pid <= 0)
        return;
    // Asked first, so that a checker running the host can report on it.
    kill(pid, SIGTERM);
    if (!WaitExit(Millis(5000))) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

long StatusField(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

int OpenDescriptors(pid_t pid)
{
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!folder)
        return -1;
    int count = 0;
    while (readdir(folder))
        ++count;
    closedir(folder);
    return count;
}

TemporaryFolder::TemporaryFolder()
{
    char name[] = "/tmp/chat-test-XXXXXX";
    if (mkdtemp(name))
        path = name;
}

TemporaryFolder::~TemporaryFolder()
{
    if (!path.empty())
        std::system(("rm -rf '" + path + "'").c_str());
}

void StartHost(HostProcess& host, int protocol, std::uint16_t port)
{
    host.Write(std::to_string(protocol) + "\n" + std::to_string(port) + "\n");
    std::string ready = "Server port is: " + std::to_string(port);
    ASSERT_TRUE(host.WaitFor(ready, StartupWait())) << "host output:\n" << host.Output();
    ASSERT_TRUE(host.WaitFor("\n", StartupWait()));
}

void StartOnTerminal(HostProcess& host, int protocol, std::uint16_t port)
{
    host.Write(std::to_string(protocol) + "\n" + std::to_string(port) + "\n");
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\r\n", StartupWait()))
        << host.Output();
}

}  // namespace harness
