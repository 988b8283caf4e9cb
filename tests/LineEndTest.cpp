/*
 * Checks which byte, a NUL or a newline, LineEnd picks from what the peer has sent. Each table row
 * feeds its receives in order to a fresh LineEnd and asks once at the end. Without stream the
 * latest receive decides alone; on a stream one NUL settles the answer until Reset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LineEnd.h"

namespace {

struct Case {
    const char* name;
    bool stream;
    std::vector<std::string> heard;  // the receives, in order
    char end;
};

TEST(LineEnd, FollowsThePeersLatestMessage)
{
    using namespace std::string_literals;
    // The s suffix keeps the NUL in the string: a plain "hi\0" would be cut to "hi" on conversion.
    const Case cases[] = {
        {"nothing heard yet", false, {}, '\0'},
        {"a message", false, {"hi\0"s}, '\0'},
        {"a text line", false, {"hi\n"}, '\n'},
        {"CR LF", false, {"hi\r\n"}, '\n'},
        {"a line and its NUL", false, {"hi\n\0"s}, '\0'},
        {"a NUL inside", false, {"a\0b\n"s}, '\0'},
        {"no end at all", false, {"hi"}, '\0'},
        {"a line after a message", false, {"a\0"s, "b\n"}, '\n'},
        {"a message after a line", false, {"a\n", "b\0"s}, '\0'},
        {"a stream's line", true, {"hi\n"}, '\n'},
        {"a stream's line, cut", true, {"h", "i\n"}, '\n'},
        {"a stream's read inside a line", true, {"a\n", "b"}, '\n'},
        {"a stream that sent a NUL", true, {"a\0"s, "b\n"}, '\0'},
        {"a line cut before its NUL", true, {"a\n", "\0"s, "b\n"}, '\0'},
    };
    for (const Case& c : cases) {
        LineEnd lineEnd(c.stream);
        for (const std::string& bytes : c.heard)
            lineEnd.Heard(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        EXPECT_EQ(lineEnd.End(), c.end) << c.name;
    }
}

TEST(LineEnd, ANewStreamPeerStartsWithNuls)
{
    LineEnd lineEnd(true);
    lineEnd.Heard("a\0", 2);
    lineEnd.Reset();
    // Had Reset kept the earlier NUL, this newline could not change the answer.
    lineEnd.Heard("b\n", 2);
    EXPECT_EQ(lineEnd.End(), '\n');
    lineEnd.Reset();
    EXPECT_EQ(lineEnd.End(), '\0');
}

}  // namespace
