#include "Transport.h"

#include "MessageDisplay.h"

void Transport::News::Message(std::string_view text)
{
    for (std::string& line : VisibleLines(text))
        shown.push_back({LineKind::Received, std::move(line)});
}
