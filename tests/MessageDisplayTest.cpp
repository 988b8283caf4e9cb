#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageDisplay.h"

namespace {

using Lines = std::vector<std::string>;

// Feeds each read in turn, then one pass with nothing.
Lines Show(bool stream, const std::vector<std::string>& reads, bool idleAfter = true)
{
    MessageDisplay display(stream);
    Lines shown;
    for (const std::string& read : reads)
        display.Feed(read.data(), static_cast<int>(read.size()), shown);
    if (idleAfter)
        display.Idle(shown);
    return shown;
}

std::string Bytes(const char* text, std::size_t length)
{
    return std::string(text, length);
}

TEST(MakeVisible, KeepsTextAndEscapesControls)
{
    const struct {
        std::string message;
        std::string shown;
    } cases[] = {
        {"abc", "abc"},
        {"", ""},
        {"line\n", "line"},
        {"line\r\n", "line"},
        {"two\n\n", "two\n"},
        {"a\nb", "a\nb"},
        {"tab\there", "tab\there"},
        {"\x1b[2Jhi", "^[[2Jhi"},
        {"bell\a", "bell^G"},
        {"cr\rover", "cr^Mover"},
        {"del\x7f", "del^?"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},  // C1 control in UTF-8
        {"\x9b"
         "31m",
         "\\x9B31m"},  // raw C1 byte
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc3", "\\xC3"},                    // cut short
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // surrogate
        {"\xc0\xaf", "\\xC0\\xAF"},           // overlong
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeVisible(c.message), c.shown) << c.message;
}

TEST(MessageDisplay, DatagramIsOneMessageUpToItsNul)
{
    EXPECT_EQ(Show(false, {Bytes("abc\0", 4)}), Lines({"abc"}));
    EXPECT_EQ(Show(false, {Bytes("one\0two\0", 8)}), Lines({"one"}));
    EXPECT_EQ(Show(false, {"no nul"}), Lines({"no nul"}));
    EXPECT_EQ(Show(false, {Bytes("\0", 1)}), Lines({""}));
    EXPECT_EQ(Show(false, {std::string(256, 'x')}), Lines({std::string(256, 'x')}));
    EXPECT_EQ(Show(false, {"a", "b"}), Lines({"a", "b"}));
}

TEST(MessageDisplay, StreamShowsEveryMessageOnceWhole)
{
    const struct {
        std::vector<std::string> reads;
        Lines shown;
    } cases[] = {
        {{Bytes("hi\0", 3)}, {"hi"}},
        {{Bytes("one\0two\0", 8)}, {"one", "two"}},
        {{"hel", Bytes("lo\0", 3)}, {"hello"}},
        {{Bytes("a\0b", 3), Bytes("c\0d\0", 4)}, {"a", "bc", "d"}},
        {{Bytes("\0\0", 2)}, {"", ""}},
        {{"plain line\n"}, {"plain line"}},
        {{"one\ntwo\n"}, {"one\ntwo"}},
        {{std::string(300, 'y')}, {std::string(255, 'y'), std::string(45, 'y')}},
        {{std::string(255, 'z') + '\0'}, {std::string(255, 'z')}},
        {{std::string(255, 'z'), Bytes("\0", 1)}, {std::string(255, 'z')}},
        {{std::string(200, 'w'), std::string(100, 'w') + '\0'},
         {std::string(255, 'w'), std::string(45, 'w')}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Show(true, c.reads), c.shown) << c.reads.front();
}

TEST(MessageDisplay, StreamHoldsBytesWithoutNulUntilAQuietPass)
{
    MessageDisplay display(true);
    Lines shown;
    display.Feed("part", 4, shown);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(display.Holding());
    display.Idle(shown);
    EXPECT_EQ(shown, Lines({"part"}));
    EXPECT_FALSE(display.Holding());
    display.Idle(shown);
    EXPECT_EQ(shown.size(), 1u);
}

TEST(MessageDisplay, StreamEscapesEachMessage)
{
    EXPECT_EQ(Show(true, {Bytes("\x1b]0;x\a\0ok\r\n\0", 11)}), Lines({"^[]0;x^G", "ok"}));
}

}  // namespace
