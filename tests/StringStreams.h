// The dialogue's streams as strings: what is typed, and what is shown.
#pragma once

#include <string>
#include <string_view>

#include "TextStreams.h"

// The typed text, a line at a time, as the standard input gives it.
class Typed : public LineInput {
public:
    explicit Typed(std::string text) : text(std::move(text)) {}
    bool ReadLine(std::string& line) override
    {
        if (at >= text.size())
            return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    }
    // What the chat gets after the dialogue.
    std::string Rest() const { return at < text.size() ? text.substr(at) : ""; }

private:
    std::string text;
    std::size_t at = 0;
};

class Shown : public TextOutput {
public:
    void Write(std::string_view text) override { all += text; }
    const std::string& str() const { return all; }

private:
    std::string all;
};
