#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Message.h"
#include "MessageDisplay.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

const MessageDecoder::Clock::time_point START{1h};

// The lines given as the chat shows them.
void Visible(Lines& given, Lines& shown)
{
    for (const std::string& line : given) {
        for (std::string& part : VisibleLines(line))
            shown.push_back(std::move(part));
    }
    given.clear();
}

std::string Bytes(const char* text, std::size_t length)
{
    return std::string(text, length);
}

std::string Repeat(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string NUL(1, '\0');
const std::string E_ACUTE = "\xc3\xa9";
const std::string EURO = "\xe2\x82\xac";
const std::string GRIN = "\xf0\x9f\x98\x80";

// Feeds each read in turn, a millisecond apart, then the peer leaves.
Lines Show(bool stream, const std::vector<std::string>& reads)
{
    MessageDecoder decoder(stream);
    Lines given;
    auto now = START;
    for (const std::string& read : reads) {
        decoder.Feed(read.data(), static_cast<int>(read.size()), now, given);
        now += 1ms;
    }
    decoder.Flush(given);
    Lines shown;
    Visible(given, shown);
    return shown;
}

// The same bytes one a read.
Lines ShowBytewise(const std::vector<std::string>& reads)
{
    std::vector<std::string> bytes;
    for (const std::string& read : reads)
        for (char byte : read)
            bytes.emplace_back(1, byte);
    return Show(true, bytes);
}

TEST(MessageDecoder, DatagramIsOneMessageUpToItsNul)
{
    EXPECT_EQ(Show(false, {Bytes("abc\0", 4)}), Lines({"abc"}));
    EXPECT_EQ(Show(false, {Bytes("one\0two\0", 8)}), Lines({"one"}));
    EXPECT_EQ(Show(false, {"no nul"}), Lines({"no nul"}));
    EXPECT_EQ(Show(false, {NUL}), Lines({""}));
    // Its line ends show as a stream's would.
    EXPECT_EQ(Show(false, {"one\ntwo\n"}), Lines({"one", "two"}));
    EXPECT_EQ(Show(false, {std::string(256, 'x')}), Lines({std::string(256, 'x')}));
    EXPECT_EQ(Show(false, {"a", "b"}), Lines({"a", "b"}));
}

TEST(MessageDecoder, StreamShowsEachLineOnceWhole)
{
    const struct {
        const char* name;
        std::vector<std::string> reads;
        Lines shown;
    } cases[] = {
        {"nul", {"hi" + NUL}, {"hi"}},
        {"newline", {"a\nb\n"}, {"a", "b"}},
        {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
        {"mixed", {"a" + NUL + "b\nc\r\n"}, {"a", "b", "c"}},
        {"in pieces", {"hel", "lo" + NUL + "wor", "ld\n"}, {"hello", "world"}},
        {"empty by nul", {NUL}, {""}},
        {"empty by nuls", {NUL + NUL}, {"", ""}},
        {"empty by newlines", {"\n\n"}, {"", ""}},
        {"empty by crlf", {"\r\n"}, {""}},
        {"nul after newline", {"text\n" + NUL}, {"text"}},
        {"nul after crlf", {"text\r\n" + NUL}, {"text"}},
        {"nul after newline later", {"text\n", NUL}, {"text"}},
        {"text after newline later", {"text\n", "x" + NUL}, {"text", "x"}},
        {"second nul after newline", {"text\n" + NUL + NUL}, {"text", ""}},
        {"newline after newline", {"text\n\n"}, {"text", ""}},
        {"cr split from newline", {"a\r", "\nb" + NUL}, {"a", "b"}},
        {"cr before text later", {"a\r", "b" + NUL}, {"a^Mb"}},
        {"cr before nul later", {"a\r", NUL}, {"a^M"}},
        {"cr inside", {"a\rb" + NUL}, {"a^Mb"}},
        {"cr before crlf", {"a\r\r\n"}, {"a^M"}},
        {"cr then nothing", {"a\r"}, {"a^M"}},
        {"escapes", {"\x1b]0;x\a" + NUL + "ok\r\n" + NUL}, {"^[]0;x^G", "ok"}},
        {"over full length",
         {std::string(300, 'y') + NUL},
         {std::string(255, 'y'), std::string(45, 'y')}},
        {"over full length in pieces",
         {std::string(200, 'w'), std::string(100, 'w') + NUL},
         {std::string(255, 'w'), std::string(45, 'w')}},
        {"full length", {std::string(255, 'z') + NUL}, {std::string(255, 'z')}},
        {"full length, nul later", {std::string(255, 'z'), NUL}, {std::string(255, 'z')}},
        {"full length, nul after newline later",
         {std::string(255, 'z'), "\n" + NUL + "next\n"},
         {std::string(255, 'z'), "next"}},
        {"full length, crlf split", {std::string(255, 'z') + "\r", "\n"}, {std::string(255, 'z')}},
        {"full length, then an empty line",
         {std::string(255, 'z'), NUL + NUL},
         {std::string(255, 'z'), ""}},
        {"full length, cr as text",
         {std::string(255, 'z'), "\r" + NUL},
         {std::string(255, 'z'), "^M"}},
        {"full length of three-byte characters, nul later",
         {Repeat(EURO, 85), NUL},
         {Repeat(EURO, 85)}},
        // 255 is odd: a run of two-byte characters is cut at 254.
        {"two-byte run", {Repeat(E_ACUTE, 200) + NUL}, {Repeat(E_ACUTE, 127), Repeat(E_ACUTE, 73)}},
        {"four-byte character across the limit",
         {"a" + Repeat(GRIN, 64) + NUL},
         {"a" + Repeat(GRIN, 63), GRIN}},
        {"character across the limit and the read",
         {std::string(254, 'a') + "\xc3", "\xa9" + NUL},
         {std::string(254, 'a'), E_ACUTE}},
        // The last byte might have begun a character; the NUL says it did not.
        {"full length ending in a stray lead byte",
         {std::string(254, 'a') + "\xc3", NUL},
         {std::string(254, 'a') + "\\xC3"}},
        {"full length then a stray lead byte",
         {std::string(255, 'a') + "\xc3" + NUL},
         {std::string(255, 'a'), "\\xC3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Show(true, c.reads), c.shown) << c.name;
        EXPECT_EQ(ShowBytewise(c.reads), c.shown) << c.name << ", one byte a read";
    }
}

TEST(MessageDecoder, FullLengthTextShowsAtOnce)
{
    MessageDecoder decoder(true);
    Lines shown;
    std::string text(255, 'x');
    decoder.Feed(text.data(), 255, START, shown);
    EXPECT_EQ(shown, Lines({text}));
    EXPECT_FALSE(decoder.Deadline());

    // Unless its last bytes may begin a character that crosses the limit.
    shown.clear();
    text = std::string(254, 'x') + "\xe2\x82";
    decoder.Feed(text.data(), 256, START, shown);
    EXPECT_TRUE(shown.empty());
    decoder.Feed("\xac", 1, START, shown);
    EXPECT_EQ(shown, Lines({std::string(254, 'x')}));
}

class StreamDecoder : public ::testing::Test {
protected:
    void Feed(const std::string& bytes, MessageDecoder::Clock::duration at)
    {
        decoder.Feed(bytes.data(), static_cast<int>(bytes.size()), START + at, given);
        Visible(given, shown);
    }
    void Expire(MessageDecoder::Clock::duration at)
    {
        decoder.Expire(START + at, given);
        Visible(given, shown);
    }
    void Flush()
    {
        decoder.Flush(given);
        Visible(given, shown);
    }

    MessageDecoder decoder{true};
    Lines given;
    Lines shown;
};

TEST_F(StreamDecoder, HeldTextShowsAfterTheHoldTime)
{
    EXPECT_FALSE(decoder.Deadline());
    Feed("part", 0ms);
    EXPECT_EQ(decoder.Deadline(), START + MessageDecoder::HOLD_TIME);
    Expire(499ms);
    EXPECT_TRUE(shown.empty());
    Expire(500ms);
    EXPECT_EQ(shown, Lines({"part"}));
    EXPECT_FALSE(decoder.Deadline());
    Expire(2000ms);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(StreamDecoder, HoldTimeRunsFromTheLatestByte)
{
    const std::string pieces[] = {"a li", "ne in", " pie", "ces"};
    auto at = 0ms;
    for (const std::string& piece : pieces) {
        Feed(piece, at);
        Expire(at + 499ms);
        at += 50ms;
        Expire(at);
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(decoder.Deadline(), START + 650ms);
    Feed("\n", at);
    EXPECT_EQ(shown, Lines({"a line in pieces"}));
    EXPECT_FALSE(decoder.Deadline());
}

TEST_F(StreamDecoder, LineEndAfterTheHoldTimeBelongsToTheLineShown)
{
    Feed("slow", 0ms);
    Expire(600ms);
    Feed("\r\n", 700ms);
    Feed(NUL, 800ms);
    Feed("next" + NUL, 900ms);
    EXPECT_EQ(shown, Lines({"slow", "next"}));
}

TEST_F(StreamDecoder, HeldCarriageReturnShowsAfterTheHoldTime)
{
    Feed("a\r", 0ms);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(decoder.Deadline());
    Expire(500ms);
    EXPECT_EQ(shown, Lines({"a^M"}));
}

TEST_F(StreamDecoder, FlushShowsHeldTextAndStartsAfresh)
{
    Feed("partial", 0ms);
    Flush();
    EXPECT_EQ(shown, Lines({"partial"}));
    EXPECT_FALSE(decoder.Deadline());
    // A NUL from whoever comes next is an empty line of its own.
    Feed(NUL, 10ms);
    EXPECT_EQ(shown, Lines({"partial", ""}));
    Flush();
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(StreamDecoder, FlushCutsHeldTextLongerThanALine)
{
    // Still waiting: the last three bytes may yet be a character across the limit.
    Feed(std::string(254, 'a') + "\xf0\x9f\x98", 0ms);
    EXPECT_TRUE(shown.empty());
    Flush();
    EXPECT_EQ(shown, Lines({std::string(254, 'a') + "\\xF0", "\\x9F\\x98"}));
}

TEST(MessageDecoder, DatagramsHoldNothing)
{
    MessageDecoder decoder(false);
    Lines shown;
    decoder.Feed("no end", 6, START, shown);
    EXPECT_FALSE(decoder.Deadline());
    decoder.Expire(START + 1h, shown);
    decoder.Flush(shown);
    EXPECT_EQ(shown, Lines({"no end"}));
}

}  // namespace
