#include "LineQueue.h"

#include "Net.h"

bool LineQueue::Push(const char* text, std::size_t length)
{
    if (messages.size() >= MAX_LINES)
        return false;
    if (length > MESSAGE_BUFFER_SIZE - 1)
        length = MESSAGE_BUFFER_SIZE - 1;
    std::string message(text, length);
    message += '\0';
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
