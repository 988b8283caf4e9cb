// Where the start-up questions read their answers and write their prompts:
// a line at a time in, text out. The programs give them the standard input
// and output; tests give them strings.
#pragma once

#include <string>
#include <string_view>

class LineInput {
public:
    virtual ~LineInput() = default;
    // The next line without its line end; a last line without one counts.
    // False at the end of the input.
    virtual bool ReadLine(std::string& line) = 0;
};

class TextOutput {
public:
    virtual ~TextOutput() = default;
    // Written out at once: a prompt must show before its answer is read.
    virtual void Write(std::string_view text) = 0;
};
