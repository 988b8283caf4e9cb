// How a person gives a secure chat its secret: in the environment, or
// typed at the terminal or console without it showing there.
#pragma once

#include <optional>
#include <string>

namespace platform {

// CHAT_SECRET as UTF-8, when it is set and not empty.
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
};

}  // namespace platform
