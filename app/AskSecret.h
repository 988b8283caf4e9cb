// The secret of a secure chat: CHAT_SECRET when it is set, else typed at
// the terminal, else, for the host, a new one made up and shown once.
// Never from the command line. I/O only through in and out.
#pragma once

#include <optional>
#include <string>

#include "CommandLine.h"
#include "TextStreams.h"
#include "Wiped.h"

struct SecretSources {
    std::optional<std::string> environment;  // CHAT_SECRET as it came
    bool terminal = false;                   // the input is a terminal or console, typing hidden
};

enum class SecretOutcome {
    Ready,       // secret holds the normalised secret, never empty
    InputEnded,  // the terminal's input ended before a secret was typed
    Missing,     // a client with neither CHAT_SECRET nor a terminal
    TooShort,    // CHAT_SECRET is shorter than a secret may be, once normalised
};

constexpr const char* CLIENT_SECRET_PROMPT = "Secret: ";
constexpr const char* HOST_SECRET_PROMPT = "Secret (Enter for a new one): ";
constexpr const char* NEW_SECRET_NOTICE = "New secret (shown only this once): ";
constexpr const char* NO_SECRET_MESSAGE =
    "Secure mode needs a secret: set CHAT_SECRET, or start the client on a terminal\n";
// A secret shorter than secure::SECRET_MIN once normalised; the host's, at
// its question, names the way to a code instead.
constexpr const char* SECRET_TOO_SHORT = "The secret is too short: at least 8 characters\n";
constexpr const char* HOST_SECRET_TOO_SHORT =
    "The secret is too short: at least 8 characters; Enter makes a code\n";

// sources.environment is wiped once read. A secret too short is refused
// with a line: from the environment it ends the start, typed it is asked
// for again.
SecretOutcome AskSecret(Program program, SecretSources& sources, LineInput& in, TextOutput& out,
                        secure::SecretText& secret);
