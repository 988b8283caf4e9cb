#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Dialogue.h"

namespace {

const std::string MENU =
    "----- Chat Server -----\n\nSelect Protocol\n    0 = UDP\n    1 = TCP\n\n  Choice: ";
const std::string PORT_PROMPT = "Enter port number (Use 0 for default 48161): ";

std::string Repeat(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST(AskProtocol, AsksAgainUntilZeroOrOne)
{
    const struct {
        const char* typed;
        int menus;
        int choice;
    } cases[] = {
        {"0\n", 1, 0},
        {"1\n", 1, 1},
        {"5\n1\n", 2, 1},
        {"abc\n0\n", 2, 0},
        {"1x\n-1\n2\n1\n", 4, 1},
        {"\n  \n 1 \n", 1, 1},  // blank lines are skipped, like spaces
        {"99999999999999999999\n0\n", 2, 0},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.typed);
        std::ostringstream out;
        int choice = -1;
        ASSERT_TRUE(AskProtocol(in, out, choice)) << c.typed;
        EXPECT_EQ(choice, c.choice) << c.typed;
        EXPECT_EQ(out.str(), Repeat(MENU, c.menus)) << c.typed;
    }
}

TEST(AskPort, AcceptsZeroTo65535WithZeroMeaningTheDefault)
{
    const struct {
        const char* typed;
        int prompts;
        int port;
    } cases[] = {
        {"0\n", 1, 48161},
        {"65535\n", 1, 65535},
        {"1\n", 1, 1},
        {"65536\n-1\n4000\n", 3, 4000},
        {"4294967297\n80\n", 2, 80},
        {"port\n12.5\n8080\n", 3, 8080},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.typed);
        std::ostringstream out;
        std::uint16_t port = 0;
        ASSERT_TRUE(AskPort(in, out, port)) << c.typed;
        EXPECT_EQ(port, c.port) << c.typed;
        EXPECT_EQ(out.str(), Repeat(PORT_PROMPT, c.prompts)) << c.typed;
    }
}

TEST(Dialogue, EndOfInputEndsTheQuestion)
{
    for (const char* typed : {"", "7\n", "abc"}) {
        std::istringstream in(typed);
        std::ostringstream out;
        int choice = -1;
        EXPECT_FALSE(AskProtocol(in, out, choice)) << typed;
    }
    for (const char* typed : {"", "70000\n", "abc"}) {
        std::istringstream in(typed);
        std::ostringstream out;
        std::uint16_t port = 0;
        EXPECT_FALSE(AskPort(in, out, port)) << typed;
    }
}

TEST(Dialogue, LeavesTheNextLineForTheChat)
{
    std::istringstream in("1 \n0\nhello\n");
    std::ostringstream out;
    int choice = -1;
    std::uint16_t port = 0;
    ASSERT_TRUE(AskProtocol(in, out, choice));
    ASSERT_TRUE(AskPort(in, out, port));
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "hello");
}

}  // namespace
