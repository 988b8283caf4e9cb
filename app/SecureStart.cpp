#include "SecureStart.h"

#include <optional>

#include "AskSecret.h"
#include "Console.h"
#include "ConsolePlatform.h"
#include "Library.h"
#include "Secret.h"
#include "SecretInput.h"

namespace {

// The library's fatal error, wherever it comes: the terminal as it was
// (its echo back if a secret was being typed, its modes if keys were being
// read), and one line of ours in place of the library's.
void OnLibraryFailure()
{
    platform::HiddenTyping::ShowNow();
    platform::EndKeys();
    platform::WriteOutput(LIBRARY_STOPPED);
}

}  // namespace

bool StartSecure(Program program, secure::SecretStore& kept)
{
    TextOutput& out = StandardOutput();
    if (!secure::Start(OnLibraryFailure)) {
        out.Write(LIBRARY_FAILED);
        return false;
    }
    secure::KeepSecretsOutOfDumps();
    SecretSources sources;
    sources.environment = platform::SecretFromEnvironment();
    sources.terminal = platform::InputIsTerminal();
    secure::SecretText secret;
    SecretOutcome outcome;
    {
        std::optional<platform::HiddenTyping> hidden;
        if (sources.terminal)
            hidden.emplace();
        outcome = AskSecret(program, sources, StandardInput(), out, secret);
    }
    if (outcome == SecretOutcome::InputEnded) {
        out.Write(program == Program::Server ? "Input ended before the server was set up.\n"
                                             : "Input ended before the client was set up.\n");
    }
    if (outcome != SecretOutcome::Ready)
        return false;
    if (secret.View().size() > secure::SECRET_MAX) {
        out.Write(SECRET_TOO_LONG);
        return false;
    }
    if (!kept.Set(secret.View())) {
        out.Write(LIBRARY_FAILED);
        return false;
    }
    return true;
}
