#include "AskSecret.h"

#include "Secret.h"

namespace {

// Typed text, or the environment's, held outside the library's secure
// memory until it is normalised and wiped.
void KeepOutOfDumps(const std::string& text)
{
    secure::KeepOutOfDumps(text.data(), text.capacity());
}

void WipeString(std::string& text)
{
    secure::Wipe(text.data(), text.size());
    text.clear();
}

// Shown with its dashes, for reading out; used normalised, as the other
// end will type it.
void ShowNew(TextOutput& out, secure::SecretText& secret)
{
    secure::SecretText code = secure::MakeCode();
    std::string line = std::string(NEW_SECRET_NOTICE) + std::string(code.View()) + "\n";
    KeepOutOfDumps(line);
    out.Write(line);
    WipeString(line);
    secret = secure::NormaliseSecret(code.View());
}

}  // namespace

SecretOutcome AskSecret(Program program, SecretSources& sources, LineInput& in, TextOutput& out,
                        secure::SecretText& secret)
{
    const bool host = program == Program::Server;
    if (sources.environment) {
        KeepOutOfDumps(*sources.environment);
        secret = secure::NormaliseSecret(*sources.environment);
        WipeString(*sources.environment);
        sources.environment.reset();
        // A secret of nothing but spaces and dashes is no secret: it is
        // asked for as if none had been set.
        if (secure::LongEnough(secret))
            return SecretOutcome::Ready;
        if (!secret.Empty()) {
            secret = secure::SecretText();
            out.Write(SECRET_TOO_SHORT);
            return SecretOutcome::TooShort;
        }
    }
    if (!sources.terminal) {
        if (!host) {
            out.Write(NO_SECRET_MESSAGE);
            return SecretOutcome::Missing;
        }
        ShowNew(out, secret);
        return SecretOutcome::Ready;
    }
    for (;;) {
        out.Write(host ? HOST_SECRET_PROMPT : CLIENT_SECRET_PROMPT);
        std::string typed;
        typed.reserve(1024);  // room enough that growing leaves no copy behind
        KeepOutOfDumps(typed);
        bool read = in.ReadLine(typed);
        // The typing was hidden, its Enter too.
        out.Write("\n");
        if (!read) {
            WipeString(typed);
            return SecretOutcome::InputEnded;
        }
        secret = secure::NormaliseSecret(typed);
        bool blank = typed.empty();
        WipeString(typed);
        if (secure::LongEnough(secret))
            return SecretOutcome::Ready;
        if (host && blank) {
            ShowNew(out, secret);
            return SecretOutcome::Ready;
        }
        if (!secret.Empty())
            out.Write(host ? HOST_SECRET_TOO_SHORT : SECRET_TOO_SHORT);
        secret = secure::SecretText();
    }
}
