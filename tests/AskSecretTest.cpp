/*
 * Runs AskSecret as client and as host on scripted environment values and typed lines, and checks
 * its outcome, the secret it hands back and the text it shows. A table of cases covers which
 * source wins, how a secret is normalised, and short or missing input; a second test compares two
 * generated secrets. Each pass builds its own sources, input, output and secret, so nothing
 * carries over from one to the next.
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
    // Runs once, before the first test of the suite, rather than before each one.
    static void SetUpTestSuite() { ASSERT_TRUE(secure::Start()); }
};

// The brackets of the message are escaped, or they would be a regex group. It is used with
// regex_match, which must match the whole text, so anything shown after the code's line end fails.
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
    // With secret null this is only the start of the output; otherwise it is the whole of it.
    std::string shown;   // the output before any new secret
};

TEST_F(AskSecretTest, TakesTheEnvironmentThenTheTerminalThenMakesOneForTheHost)
{
    const std::string HOST_ASKS = "Secret (Enter for a new one): \n";
    // Each prompt in shown stands for one read. "\n - \nabcdefgh\n" gives three, as the empty line
    // and the dashes both normalise to nothing; a lone "\n" gives two, the second meeting the end
    // of the input. Eight characters are counted after normalising: "a-b c-d e-f g" leaves the
    // seven of ABCDEFG and is refused.
    const Case cases[] = {
        {"the environment first, normalised", Program::Client, "7k2qd-m9xat 4hw1c", true, "typed\n",
         SecretOutcome::Ready, "7K2QDM9XAT4HW1C", ""},
        {"the host's environment too", Program::Server, "Grüße-Welt", false, "",
         SecretOutcome::Ready, "GRüßEWELT", ""},
        {"an environment of dashes is no secret", Program::Client, " - -", true, "xxxxxxxx\n",
         SecretOutcome::Ready, "XXXXXXXX", "Secret: \n"},
        {"a client typing", Program::Client, std::nullopt, true, "our secret\n",
         SecretOutcome::Ready, "OURSECRET", "Secret: \n"},
        {"a client's empty line is asked again", Program::Client, std::nullopt, true,
         "\n - \nabcdefgh\n", SecretOutcome::Ready, "ABCDEFGH", "Secret: \nSecret: \nSecret: \n"},
        {"a client's input ends", Program::Client, std::nullopt, true, "\n",
         SecretOutcome::InputEnded, "", "Secret: \nSecret: \n"},
        {"a client with neither", Program::Client, std::nullopt, false, "typed\n",
         SecretOutcome::Missing, "", NO_SECRET_MESSAGE},
        {"a host typing", Program::Server, std::nullopt, true, "abc-defgh\n", SecretOutcome::Ready,
         "ABCDEFGH", "Secret (Enter for a new one): \n"},
        {"a host's dashes are asked again", Program::Server, std::nullopt, true, "--\nqwertyui\n",
         SecretOutcome::Ready, "QWERTYUI",
         "Secret (Enter for a new one): \nSecret (Enter for a new one): \n"},
        {"a host's Enter makes one", Program::Server, std::nullopt, true, "\n",
         SecretOutcome::Ready, nullptr, "Secret (Enter for a new one): \n"},
        {"a host with neither makes one", Program::Server, std::nullopt, false, "typed\n",
         SecretOutcome::Ready, nullptr, ""},
        // Too short once normalised: from the environment the start ends
        // with one line; typed, the line, then the question again.
        {"a client's environment too short", Program::Client, "482-7730", true, "abcdefgh\n",
         SecretOutcome::TooShort, "", SECRET_TOO_SHORT},
        {"a host's environment too short", Program::Server, "1", false, "", SecretOutcome::TooShort,
         "", SECRET_TOO_SHORT},
        {"a client types a code with a digit missing", Program::Client, std::nullopt, true,
         "482-7730\n4821-7730\n", SecretOutcome::Ready, "48217730",
         std::string("Secret: \n") + SECRET_TOO_SHORT + "Secret: \n"},
        {"a host types seven, then eight", Program::Server, std::nullopt, true,
         "a-b c-d e-f g\nabcdefgh\n", SecretOutcome::Ready, "ABCDEFGH",
         HOST_ASKS + HOST_SECRET_TOO_SHORT + HOST_ASKS},
        {"a host types one, then Enter for a code", Program::Server, std::nullopt, true, "1\n\n",
         SecretOutcome::Ready, nullptr, HOST_ASKS + HOST_SECRET_TOO_SHORT + HOST_ASKS},
        {"a client's input ends after a short one", Program::Client, std::nullopt, true, "short\n",
         SecretOutcome::InputEnded, "",
         std::string("Secret: \n") + SECRET_TOO_SHORT + "Secret: \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, because AskSecret empties the environment it is given.
        SecretSources sources{c.environment, c.terminal};
        Typed in(c.typed);
        Shown out;
        secure::SecretText secret;
        EXPECT_EQ(AskSecret(c.program, sources, in, out, secret), c.outcome);
        EXPECT_FALSE(sources.environment) << "the environment's copy is wiped and gone";
        std::string shown = out.str();
        // Cases that end without a secret come here too: their "" is not null, and checks that
        // secret was left empty.
        if (c.secret) {
            EXPECT_EQ(secret.View(), c.secret);
            EXPECT_EQ(shown, c.shown);
            continue;
        }
        // Must stop the test on a mismatch: were the output shorter than c.shown, the substr below
        // would start past its end and throw.
        ASSERT_EQ(shown.substr(0, c.shown.size()), c.shown);
        std::string generated = shown.substr(c.shown.size());
        EXPECT_TRUE(std::regex_match(generated, NEW_SECRET)) << generated;
        // What is shown is the secret itself, in the form the other person types.
        std::string code = generated.substr(generated.find(": ") + 2, 9);
        // The nine characters are four digits, a dash and four digits, so both sides are compared
        // in normalised form.
        EXPECT_EQ(secret.View(), secure::NormaliseSecret(code).View());
    }
}

TEST_F(AskSecretTest, EachNewSecretIsDifferent)
{
    // Holds a copy, since a View would dangle once the first pass destroys its SecretText.
    std::string first;
    for (int i = 0; i < 2; ++i) {
        SecretSources sources;
        // With nothing typed and no source filled in, a Ready outcome has to come from a generated
        // secret.
        Typed in("");
        Shown out;
        secure::SecretText secret;
        ASSERT_EQ(AskSecret(Program::Server, sources, in, out, secret), SecretOutcome::Ready);
        if (i == 0)
            first = std::string(secret.View());
        else
            EXPECT_NE(secret.View(), first);
    }
}

}  // namespace
