// Cuts the bytes of a piped or redirected standard input into lines: each
// line ends at a newline, a carriage return before it is dropped, and the
// rest waits for its newline, or goes out as a last line at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class LineSplitter {
public:
    void Feed(std::string_view bytes, std::vector<std::string>& lines);
    // The input has ended: a last line without its newline still counts.
    void Finish(std::vector<std::string>& lines);

private:
    std::string rest;
};
