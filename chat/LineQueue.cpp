#include "LineQueue.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "Message.h"

bool LineQueue::Push(const char* text, std::size_t length)
{
    std::vector<std::string> line = EncodeLine(std::string_view(text, length));
    // A line longer than the whole queue goes in alone, once the queue is
    // empty: it neither waits for ever nor is dropped.
    std::size_t room = MAX_MESSAGES - std::min(messages.size(), MAX_MESSAGES);
    if (line.size() > room && !messages.empty())
        return false;
    for (std::string& bytes : line)
        messages.push_back({std::move(bytes), false});
    messages.back().endsLine = true;
    ++lines;
    return true;
}

void LineQueue::Sent(int count)
{
    if (count <= 0 || messages.empty())
        return;
    sentOfFront += static_cast<std::size_t>(count);
    if (sentOfFront >= messages.front().bytes.size()) {
        if (messages.front().endsLine)
            --lines;
        messages.pop_front();
        sentOfFront = 0;
    }
}
