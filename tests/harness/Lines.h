// What a program showed: cut into its lines, the times a text stands in
// it, and the error lines the tests bring about.
#pragma once

#include <string>
#include <vector>

namespace harness {

// The lines of text, each without its "\n"; a last line without one is
// still being written, and left out.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// How often part stands in text, overlaps counted.
inline std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The lines a program shows for the network errors that tests bring about.
inline const std::string REMOTE_CLOSED = "General network error: Remote has disconnected\n";
inline const std::string RESET = "General network error: Connection reset by remote host\n";
inline const std::string TOO_BIG = "General network error: Message bigger than buffer\n";
inline const std::string NOT_CONNECTED =
    "General network error: Socket not connected or address not specified\n";

}  // namespace harness
