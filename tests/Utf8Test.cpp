#include <gtest/gtest.h>

#include <string>

#include "Utf8.h"

namespace {

// Two, three and four bytes.
const std::string E_ACUTE = "\xc3\xa9";
const std::string EURO = "\xe2\x82\xac";
const std::string GRIN = "\xf0\x9f\x98\x80";

TEST(Utf8, SequenceIsWellFormedOrNothing)
{
    const struct {
        std::string text;
        std::size_t length;
        unsigned codePoint;
    } cases[] = {
        {"a", 1, 'a'},
        {std::string(1, '\0'), 1, 0},
        {E_ACUTE + "x", 2, 0xE9},
        {EURO, 3, 0x20AC},
        {GRIN, 4, 0x1F600},
        {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
        {"", 0, 0},
        {"\x80", 0, 0},              // continuation byte alone
        {"\xc3", 0, 0},              // cut short
        {"\xc3(", 0, 0},             // lead then no continuation
        {"\xc0\xaf", 0, 0},          // overlong
        {"\xe0\x80\xaf", 0, 0},      // overlong
        {"\xed\xa0\x80", 0, 0},      // surrogate
        {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xff", 0, 0},
    };
    for (const auto& c : cases) {
        unsigned codePoint = 0;
        std::size_t length = Utf8Sequence(c.text, codePoint);
        EXPECT_EQ(length, c.length) << c.text;
        if (c.length > 0) {
            EXPECT_EQ(codePoint, c.codePoint) << c.text;
        }
    }
}

TEST(Utf8, CutEndsOnACharacterBoundary)
{
    const struct {
        std::string text;
        std::size_t limit;
        std::size_t cut;
    } cases[] = {
        {"", 255, 0},
        {"abc", 0, 0},
        {"abc", 2, 2},
        {"abc", 3, 3},
        {"abc", 10, 3},
        {"a" + E_ACUTE, 2, 1},
        {"a" + E_ACUTE, 3, 3},
        {"a" + EURO + "b", 2, 1},
        {"a" + EURO + "b", 3, 1},
        {"a" + EURO + "b", 4, 4},
        {"ab" + GRIN, 3, 2},
        {"ab" + GRIN, 5, 2},
        {"ab" + GRIN + "c", 6, 6},
        {"abcd" + GRIN, 7, 4},
        {E_ACUTE, 1, 1},  // one character longer than the limit: cut inside, not empty
        {GRIN, 3, 3},
        // Bytes outside any sequence are characters of their own.
        {"a\xc3"
         "b",
         2, 2},
        {"a\xe2\x82"
         "b",
         2, 2},
        {"a\xc0\xaf", 2, 2},
        {"aa\xed\xa0\x80", 3, 3},
        {"a\xf4\x90\x80\x80", 2, 2},
        {"\xa9\xa9\xa9", 2, 2},
        {"a\xff\xff", 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Cut(c.text, c.limit), c.cut) << c.text << " at " << c.limit;
}

TEST(Utf8, CutRunsOfEachWidthAtTheMessageLimit)
{
    for (const std::string& character : {std::string("x"), E_ACUTE, EURO, GRIN}) {
        for (std::size_t lead = 0; lead < 4; ++lead) {
            std::string text(lead, 'a');
            while (text.size() < 300)
                text += character;
            std::size_t cut = Utf8Cut(text, 255);
            // The cut is a boundary of the run, and no later one would fit.
            EXPECT_EQ((cut - lead) % character.size(), 0u) << character << lead;
            EXPECT_LE(cut, 255u);
            EXPECT_GT(cut + character.size(), 255u) << character << lead;
        }
    }
}

TEST(Utf8, LastCharacterStartsWhereItsSequenceDoes)
{
    const struct {
        std::string text;
        std::size_t start;
    } cases[] = {
        {"", 0},
        {"a", 0},
        {"abc", 2},
        {"a" + E_ACUTE, 1},
        {"a" + EURO, 1},
        {GRIN, 0},
        {"abcd" + GRIN, 4},
        {E_ACUTE + EURO + GRIN, 5},
        {"ab\xc3", 2},  // a sequence cut short is bytes of their own
        {"a\xe2\x82", 2},
        {"x" + GRIN.substr(0, 3), 3},
        {E_ACUTE + "\xa9", 2},  // a continuation too many
        {"\xed\xa0\x80", 2},
        {"\xf4\x90\x80\x80", 3},
        {"a\xff", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8LastCharacter(c.text), c.start) << c.text;
}

TEST(Utf8, UnfinishedCountsOnlyBytesThatCanStillBecomeACharacter)
{
    const struct {
        std::string text;
        std::size_t unfinished;
    } cases[] = {
        {"", 0},
        {"a", 0},
        {"a" + E_ACUTE, 0},
        {GRIN, 0},
        {"a\xc3", 1},
        {"a\xe2", 1},
        {"a\xe2\x82", 2},
        {"\xf0\x9f\x98", 3},
        {"\xf0\x9f", 2},
        {"\xe0\xa0", 2},
        {"\xe0\x80", 0},  // would be overlong
        {"\xf0\x80", 0},
        {"\xed\xa0", 0},  // would be a surrogate
        {"\xf4\x90", 0},  // would pass U+10FFFF
        {"\xc0", 0},
        {"\xf5", 0},
        {"\xff", 0},
        {"\x82", 0},
        {E_ACUTE + "\xa9", 0},
        {"\xa9\xa9\xa9", 0},
        {"\xf0\x9f\x98\x80\x80", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Unfinished(c.text), c.unfinished) << c.text;
}

}  // namespace
