// What a program showed: cut into its lines, the times a text stands in
// it, and the error lines the tests bring about.
#pragma once

#include <regex>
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

// How often a line that coalesces under a flood was reported among lines:
// shown by itself, or summed up (`* 12 more "LINE" in the last second`).
// Each line is matched by its end, so that a transcript's time and kind
// before it do not matter.
struct Reported {
    int shown = 0;
    int summed = 0;
    std::vector<std::string> summaries;  // each as it stands, in order
    int Total() const { return shown + summed; }
};

// line: without its "\n".
inline Reported CountReported(const std::vector<std::string>& lines, std::string line)
{
    if (line.ends_with('\n'))
        line.pop_back();
    const std::string quoted =
        std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::regex summary(R"(\* ([0-9]+) more ")" + quoted + R"(" in the last second$)");
    Reported reported;
    for (const std::string& each : lines) {
        std::smatch match;
        if (std::regex_search(each, match, summary)) {
            reported.summed += std::stoi(match[1]);
            reported.summaries.push_back(match[0]);
        } else if (each.ends_with(line)) {
            ++reported.shown;
        }
    }
    return reported;
}

}  // namespace harness
