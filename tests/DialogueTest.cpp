/*
 * Feeds scripted text to the start-up questions and checks three things: the answer stored, the
 * exact text shown and what is left unread. The tables pair typed input with the number of times
 * the prompt must appear, and Repeat builds the expected screen from that count. A refused answer
 * must bring the whole prompt back, and the end of input must make the question return false.
 */
#include <gtest/gtest.h>

#include <string>

#include "Dialogue.h"
#include "StringStreams.h"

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
    // The count includes the first showing: "1x", "-1" and "2" are refused and "1" is taken, which
    // makes four menus.
    const struct {
        const char* typed;
        int menus;
        Protocol choice;
    } cases[] = {
        {"0\n", 1, Protocol::Udp},
        {"1\n", 1, Protocol::Tcp},
        {"5\n1\n", 2, Protocol::Tcp},
        {"abc\n0\n", 2, Protocol::Udp},
        {"1x\n-1\n2\n1\n", 4, Protocol::Tcp},
        {"\n  \n 1 \n", 1, Protocol::Tcp},  // blank lines are skipped, like spaces
        {"99999999999999999999\n0\n", 2, Protocol::Udp},
    };
    for (const auto& c : cases) {
        Typed in(c.typed);
        Shown out;
        // Starts as the other one, so that an answer left unwritten shows.
        Protocol choice = c.choice == Protocol::Udp ? Protocol::Tcp : Protocol::Udp;
        ASSERT_TRUE(AskProtocol(in, out, choice)) << c.typed;
        EXPECT_EQ(choice, c.choice) << c.typed;
        EXPECT_EQ(out.str(), Repeat(MENU, c.menus)) << c.typed;
    }
}

TEST(AskPort, AcceptsZeroTo65535WithZeroMeaningTheDefault)
{
    // 4294967297 is 2^32 + 1, which would pass as port 1 if it were cut to 32 bits, so its second
    // prompt proves the refusal.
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
        Typed in(c.typed);
        Shown out;
        std::uint16_t port = 0;
        ASSERT_TRUE(AskPort(in, out, port)) << c.typed;
        EXPECT_EQ(port, c.port) << c.typed;
        EXPECT_EQ(out.str(), Repeat(PORT_PROMPT, c.prompts)) << c.typed;
    }
}

TEST(Dialogue, EndOfInputEndsTheQuestion)
{
    for (const char* typed : {"", "7\n", "abc"}) {
        Typed in(typed);
        Shown out;
        Protocol choice = Protocol::Udp;
        EXPECT_FALSE(AskProtocol(in, out, choice)) << typed;
    }
    // 70000 is over 65535, so it is refused and the input ends before a second answer.
    for (const char* typed : {"", "70000\n", "abc"}) {
        Typed in(typed);
        Shown out;
        std::uint16_t port = 0;
        EXPECT_FALSE(AskPort(in, out, port)) << typed;
    }
}

TEST(AskAddress, TakesTheNextLineThatIsNotBlankWithoutItsSpaces)
{
    Typed in("\n   \n  chat.example  \r\nnext\n");
    Shown out;
    std::string address;
    ASSERT_TRUE(AskAddress(in, out, address));
    EXPECT_EQ(address, "chat.example");
    // One prompt only, although two blank lines came before the address.
    EXPECT_EQ(out.str(), "\nServer address: ");
    Typed ended("\n \n");
    EXPECT_FALSE(AskAddress(ended, out, address));
}

TEST(Dialogue, LeavesTheNextLineForTheChat)
{
    // The space after the 1 must not upset the port question that follows.
    Typed in("1 \n0\nhello\n");
    Shown out;
    Protocol choice = Protocol::Udp;
    std::uint16_t port = 0;
    ASSERT_TRUE(AskProtocol(in, out, choice));
    ASSERT_TRUE(AskPort(in, out, port));
    EXPECT_EQ(in.Rest(), "hello\n");
}

}  // namespace
