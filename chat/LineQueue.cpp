#include "LineQueue.h"

#include <string_view>
#include <vector>

#include "Message.h"

bool LineQueue::Push(const char* text, std::size_t length)
{
    std::vector<std::string> line = EncodeLine(std::string_view(text, length));
    if (line.size() > MAX_MESSAGES - messages.size())
        return false;
    for (std::string& message : line)
        messages.push_back(std::move(message));
    return true;
}

void LineQueue::Sent(int count)
{
    if (count <= 0 || messages.empty())
        return;
    sentOfFront += static_cast<std::size_t>(count);
    if (sentOfFront >= messages.front().size()) {
        messages.pop_front();
        sentOfFront = 0;
    }
}
