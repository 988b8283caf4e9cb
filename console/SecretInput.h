// How a person gives a secure chat its secret: in the environment, or
// typed at the terminal or console without it showing there.
#pragma once

#include <optional>
#include <string>

namespace platform {

// CHAT_SECRET as UTF-8, when it is set and not empty. Once read it is gone
// from the process's environment: on POSIX its value is overwritten where it
// lies (the memory /proc/PID/environ shows) and the variable removed; on
// Windows it is removed from the environment block and from the C
// runtime's copies.
std::optional<std::string> SecretFromEnvironment();

// While one lives, what is typed at a terminal or console is not echoed.
// The echo comes back when it goes and on every way the process ends
// meanwhile; elsewhere (a pipe, a file) it does nothing.
class HiddenTyping {
public:
    HiddenTyping();
    ~HiddenTyping();
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;

    // Gives the echo back at once, for a process about to end without
    // unwinding; async-signal-safe, and nothing when none is hidden.
    static void ShowNow();
};

}  // namespace platform
