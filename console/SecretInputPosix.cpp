// The secret on a POSIX system: getenv, and a terminal with its echo off.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "SecretInput.h"

namespace platform {

std::optional<std::string> SecretFromEnvironment()
{
    char* value = std::getenv("CHAT_SECRET");
    if (!value)
        return std::nullopt;
    std::size_t length = std::strlen(value);
    std::optional<std::string> secret;
    if (length > 0)
        secret.emplace(value, length);
    // The value lies in the block the process started with (or in a copy
    // setenv made); unsetenv only drops the pointer to it.
    explicit_bzero(value, length);
    unsetenv("CHAT_SECRET");
    return secret;
}

namespace {

// The modes before, and while, the echo is off. Only async-signal-safe
// calls touch them from the handlers.
termios savedModes{};
termios quietModes{};
volatile sig_atomic_t hidden = 0;

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousEnding[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]];
struct sigaction previousStop;
struct sigaction previousContinue;

void OnEndingSignal(int number)
{
    HiddenTyping::ShowNow();
    signal(number, SIG_DFL);
    raise(number);
}

// Ctrl-Z: the shell gets its echo back; it goes off again on fg.
void OnStop(int)
{
    if (hidden)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void OnContinue(int);

void Handle(int number, void (*handler)(int), struct sigaction* previous)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, previous);
}

void OnContinue(int)
{
    Handle(SIGTSTP, OnStop, nullptr);
    if (hidden)
        tcsetattr(STDIN_FILENO, TCSANOW, &quietModes);
}

}  // namespace

HiddenTyping::HiddenTyping()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedModes) != 0)
        return;
    quietModes = savedModes;
    quietModes.c_lflag &= static_cast<tcflag_t>(~ECHO);
    for (std::size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i)
        Handle(ENDING_SIGNALS[i], OnEndingSignal, &previousEnding[i]);
    Handle(SIGTSTP, OnStop, &previousStop);
    Handle(SIGCONT, OnContinue, &previousContinue);
    hidden = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quietModes) != 0)
        hidden = 0;
}

void HiddenTyping::ShowNow()
{
    if (hidden)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    hidden = 0;
}

HiddenTyping::~HiddenTyping()
{
    if (!hidden)
        return;
    ShowNow();
    for (std::size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i)
        sigaction(ENDING_SIGNALS[i], &previousEnding[i], nullptr);
    sigaction(SIGTSTP, &previousStop, nullptr);
    sigaction(SIGCONT, &previousContinue, nullptr);
}

}  // namespace platform
