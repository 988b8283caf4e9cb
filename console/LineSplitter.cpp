#include "LineSplitter.h"

namespace {

void Add(std::string line, std::vector<std::string>& lines)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    lines.push_back(std::move(line));
}

}  // namespace

void LineSplitter::Feed(std::string_view bytes, std::vector<std::string>& lines)
{
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
        rest.append(bytes.substr(0, end));
        Add(std::move(rest), lines);
        rest.clear();
        bytes.remove_prefix(end + 1);
    }
    rest.append(bytes);
}

void LineSplitter::Finish(std::vector<std::string>& lines)
{
    if (!rest.empty())
        Add(std::move(rest), lines);
    rest.clear();
}
