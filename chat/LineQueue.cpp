#include "LineQueue.h"

#include <string_view>

#include "Message.h"
#include "Utf8.h"

bool LineQueue::Push(const char* text, std::size_t length)
{
    std::string_view line(text, length);
    // An empty line is still a message: a lone NUL.
    std::size_t needed = 0;
    for (std::string_view rest = line; needed == 0 || !rest.empty(); ++needed)
        rest.remove_prefix(Utf8Cut(rest, MESSAGE_TEXT_MAX));
    if (needed > MAX_MESSAGES - messages.size())
        return false;

    do {
        std::size_t cut = Utf8Cut(line, MESSAGE_TEXT_MAX);
        std::string message;
        message.reserve(cut + 1);
        message.append(line.substr(0, cut));
        message += '\0';
        messages.push_back(std::move(message));
        line.remove_prefix(cut);
    } while (!line.empty());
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
