/*
 * Runs AskSecret over a table of sources and typed input, checking its outcome, the secret it
 * yields and the exact text it prints. Each case builds its own sources, input, output and secret,
 * so no case depends on another. A given secret is compared in its normalised form. One made for
 * the host cannot be known beforehand, so it is read back from the output, normalised and then
 * compared.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "AskSecret.h"
#include "Library.h"
#include "Secret.h"
#include "StringStreams.h"

namespace {

class AskSecretTest : public testing::Test {
protected:
    // googletest runs this once, before the suite's first test, so the secure library has started
    // before a case makes or normalises a secret.
    static void SetUpTestSuite() { ASSERT_TRUE(secure::Start()); }
};

const std::regex NEW_SECRET(
    "New secret \\(shown only this once\\): "
    "[0-9]{4}-[0-9]{4}\n");

struct Case {
    const char* what;
    Program program;
    std::optional<std::string> environment;
    bool terminal;
    const char* typed;
    SecretOutcome outcome;
    const char* secret;  // nullptr: a new one, shown at the end of the output
    const char* shown;   // the output before any new secret
};

TEST_F(AskSecretTest, TakesTheEnvironmentThenTheTerminalThenMakesOneForTheHost)
{
    // In the first row the environment wins although a line waits at the terminal, and the empty
    // shown means no prompt was printed. In Grüße only the ASCII letters become capitals. Each
    // read prints one prompt, so a lone newline followed by the end of input gives a client two.
    const Case cases[] = {
        {"the environment first, normalised", Program::Client, "7k2qd-m9xat 4hw1c", true, "typed\n",
         SecretOutcome::Ready, "7K2QDM9XAT4HW1C", ""},
        {"the host's environment too", Program::Server, "Grüße", false, "", SecretOutcome::Ready,
         "GRüßE", ""},
        {"an environment of dashes is no secret", Program::Client, " - -", true, "x\n",
         SecretOutcome::Ready, "X", "Secret: \n"},
        {"a client typing", Program::Client, std::nullopt, true, "our secret\n",
         SecretOutcome::Ready, "OURSECRET", "Secret: \n"},
        {"a client's empty line is asked again", Program::Client, std::nullopt, true,
         "\n - \nabc\n", SecretOutcome::Ready, "ABC", "Secret: \nSecret: \nSecret: \n"},
        {"a client's input ends", Program::Client, std::nullopt, true, "\n",
         SecretOutcome::InputEnded, "", "Secret: \nSecret: \n"},
        {"a client with neither", Program::Client, std::nullopt, false, "typed\n",
         SecretOutcome::Missing, "", NO_SECRET_MESSAGE},
        {"a host typing", Program::Server, std::nullopt, true, "abc-def\n", SecretOutcome::Ready,
         "ABCDEF", "Secret (Enter for a new one): \n"},
        {"a host's dashes are asked again", Program::Server, std::nullopt, true, "--\nq\n",
         SecretOutcome::Ready, "Q",
         "Secret (Enter for a new one): \nSecret (Enter for a new one): \n"},
        {"a host's Enter makes one", Program::Server, std::nullopt, true, "\n",
         SecretOutcome::Ready, nullptr, "Secret (Enter for a new one): \n"},
        {"a host with neither makes one", Program::Server, std::nullopt, false, "typed\n",
         SecretOutcome::Ready, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecretSources sources{c.environment, c.terminal};
        Typed in(c.typed);
        Shown out;
        secure::SecretText secret;
        EXPECT_EQ(AskSecret(c.program, sources, in, out, secret), c.outcome);
        EXPECT_FALSE(sources.environment) << "the environment's copy is wiped and gone";
        std::string shown = out.str();
        // An empty expected secret is compared too: after InputEnded or Missing nothing may be
        // left in it.
        if (c.secret) {
            EXPECT_EQ(secret.View(), c.secret);
            EXPECT_EQ(shown, c.shown);
            continue;
        }
        // Fatal on purpose: if the output were shorter than the prompt, the next substr would
        // throw.
        ASSERT_EQ(shown.substr(0, std::string(c.shown).size()), c.shown);
        std::string generated = shown.substr(std::string(c.shown).size());
        // regex_match must cover the whole string, so anything printed after the code's newline
        // fails too.
        EXPECT_TRUE(std::regex_match(generated, NEW_SECRET)) << generated;
        // What is shown is the secret itself, in the form the other person types.
        std::string code = generated.substr(generated.find(": ") + 2, 9);
        EXPECT_EQ(secret.View(), secure::NormaliseSecret(code).View());
    }
}

TEST_F(AskSecretTest, EachNewSecretIsDifferent)
{
    std::string first;
    for (int i = 0; i < 2; ++i) {
        SecretSources sources;
        Typed in("");
        Shown out;
        secure::SecretText secret;
        ASSERT_EQ(AskSecret(Program::Server, sources, in, out, secret), SecretOutcome::Ready);
        // Copied, because the object holding the secret is destroyed at the end of each pass.
        if (i == 0)
            first = std::string(secret.View());
        else
            EXPECT_NE(secret.View(), first);
    }
}

}  // namespace
