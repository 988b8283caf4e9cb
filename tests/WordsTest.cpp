// What the programs and their pages say of secure mode is what the chat
// does now: the first version's codes and its weakness to a recorded
// handshake are gone from them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"

namespace {

using harness::HostProcess;

std::string Read(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Help(std::vector<std::string> command)
{
    command.push_back("--help");
    HostProcess program(command);
    EXPECT_EQ(program.WaitExit(harness::StartupWait()), 0);
    return program.Output();
}

// The first version's made code (four groups of five letters and digits),
// and its claims that a recording lets a secret be guessed.
const char* const STALE[] = {
    "[0-9A-Z]{5}-[0-9A-Z]{5}-[0-9A-Z]{5}",
    "guess(ed|ing)? offline",
    "recorded[^.]*can be guessed",
    "Argon2",
};

TEST(Words, NoneOfTheFirstSecureVersionIsLeft)
{
    const std::string dir = CHAT_MAN_DIR;
    const struct {
        std::string name;
        std::string text;
    } sources[] = {
        {"chat-server(1)", Read(dir + "/chat-server.1")},
        {"chat-client(1)", Read(dir + "/chat-client.1")},
        {"chat-server --help", Help(harness::HostCommand())},
        {"chat-client --help", Help(harness::ClientCommand({}))},
    };
    for (const auto& source : sources) {
        // The page is there and says something of secure mode.
        ASSERT_NE(source.text.find("secure"), std::string::npos) << source.name;
        // Roff's escaped dashes read as dashes.
        const std::string text = std::regex_replace(source.text, std::regex(R"(\\-)"), "-");
        for (const char* stale : STALE)
            EXPECT_FALSE(std::regex_search(text, std::regex(stale, std::regex::icase)))
                << source.name << " still says " << stale;
    }
}

}  // namespace
