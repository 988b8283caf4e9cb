#include <gtest/gtest.h>

#include <string>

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
        {"\xc3\n", "\\xC3"},                  // cut short by the line end
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // surrogate
        {"\xc0\xaf", "\\xC0\\xAF"},           // overlong
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeVisible(c.message), c.shown) << c.message;
}

}  // namespace
