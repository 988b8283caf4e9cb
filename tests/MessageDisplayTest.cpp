#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "MessageDisplay.h"

namespace {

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
        {"two\n\n", "two^J"},  // a shown line holds no line end: VisibleLines cuts there
        {"a\nb", "a^Jb"},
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
        {"\xc3\n", "\\xC3"},                  // cut short by the line end
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // surrogate
        {"\xc0\xaf", "\\xC0\\xAF"},           // overlong
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeVisible(c.message), c.shown) << c.message;
}

// Each line a message holds shows on a line of its own, so that a peer's
// text cannot begin a line that looks like the chat's own; every other
// control stays escaped.
TEST(VisibleLines, ALineEndStartsALineAndNoOtherControlDoes)
{
    using namespace std::string_literals;
    const struct {
        std::string message;
        std::vector<std::string> lines;
    } cases[] = {
        {"hello", {"hello"}},
        {"", {""}},
        {"\n", {""}},
        {"\r\n", {""}},
        {"line\n", {"line"}},  // a line end at the end starts nothing
        {"line\r\n", {"line"}},
        {"a\nb", {"a", "b"}},        // LF
        {"a\r\nb", {"a", "b"}},      // CR LF
        {"a\n\nb", {"a", "", "b"}},  // an empty line between two line ends
        {"a\n\n", {"a", ""}},        // and before the last
        {"\nb", {"", "b"}},
        {"a\rb", {"a^Mb"}},  // a lone CR stays text
        {"a\r", {"a^M"}},
        {"a\r\r\nb", {"a^M", "b"}},  // only the CR right before the LF goes with it
        {"a\n\rb", {"a", "^Mb"}},
        {"a\vb\fc", {"a^Kb^Lc"}},  // vertical tab and form feed
        {"a\xc2\x85"
         "b",
         {"a\\xC2\\x85b"}},  // NEL, a C1 line end
        {"a\xe2\x80\xa8"
         "b",
         {"a\xe2\x80\xa8"
          "b"}},  // U+2028, printable to a terminal
        {"tab\tstays", {"tab\tstays"}},
        {"hello\n<you> I never typed this\n* Client 10.9.8.7:4444 connected",
         {"hello", "<you> I never typed this", "* Client 10.9.8.7:4444 connected"}},
        {"\x1b[2J\n\x1b[H", {"^[[2J", "^[[H"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibleLines(c.message), c.lines) << testing::PrintToString(c.message);
}

// A message counts as unchanged exactly when MakeVisible gives back its own
// text: every message of up to two bytes, and of three from the lead bytes
// where UTF-8 has its edges (C1 controls and U+00A0, overlong forms,
// surrogates, the last code points of three and the first of four bytes).
TEST(UnchangedLength, IsMakeVisibleGivingTheMessageBack)
{
    std::vector<std::string> messages = {""};
    for (int first = 0; first < 256; ++first) {
        messages.push_back(std::string(1, static_cast<char>(first)));
        for (int second = 0; second < 256; ++second) {
            std::string two{static_cast<char>(first), static_cast<char>(second)};
            messages.push_back(two);
            if (first == 0xC2 || first == 0xE0 || first == 0xED || first == 0xEF || first == 0xF0) {
                for (int third = 0; third < 256; ++third)
                    messages.push_back(two + static_cast<char>(third));
            }
        }
    }
    int unchanged = 0;
    for (const std::string& message : messages) {
        std::string shown = MakeVisible(message);
        std::size_t length = UnchangedLength(message);
        if (length != std::string::npos) {
            ++unchanged;
            ASSERT_EQ(shown, message.substr(0, length)) << testing::PrintToString(message);
            continue;
        }
        // Nothing of the message, less a line end, is what shows.
        for (std::string_view end : {"", "\n", "\r\n"}) {
            if (message.size() >= end.size() && message.ends_with(end)) {
                ASSERT_NE(shown, message.substr(0, message.size() - end.size()))
                    << testing::PrintToString(message);
            }
        }
    }
    // Printable ASCII pairs alone are 95 * 95.
    EXPECT_GT(unchanged, 95 * 95);
}

}  // namespace
