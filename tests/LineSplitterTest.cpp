#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LineSplitter.h"

namespace {

using Lines = std::vector<std::string>;

TEST(LineSplitter, CutsPipedInputIntoLines)
{
    const struct {
        const char* what;
        std::vector<std::string> reads;
        bool ended;
        Lines lines;
    } cases[] = {
        {"lines in one read", {"one\ntwo\n"}, false, {"one", "two"}},
        {"the rest waits for its line end", {"par"}, false, {}},
        {"a line in two reads", {"par", "tial\n"}, false, {"partial"}},
        {"a carriage return before the line end goes", {"dos\r\n", "\r\n"}, false, {"dos", ""}},
        {"a carriage return inside a line stays", {"a\rb\n"}, false, {"a\rb"}},
        {"empty lines count", {"\n\n"}, false, {"", ""}},
        {"a last line without its line end goes at the end", {"last"}, true, {"last"}},
        {"nothing more at the end after a line end", {"done\n"}, true, {"done"}},
    };
    for (const auto& c : cases) {
        LineSplitter splitter;
        Lines lines;
        for (const std::string& read : c.reads)
            splitter.Feed(read, lines);
        if (c.ended)
            splitter.Finish(lines);
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

}  // namespace
