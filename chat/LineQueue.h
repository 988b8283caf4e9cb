// Typed lines waiting to go out as chat messages (text and a NUL each), in
// the order typed. A line longer than a message goes out as several, cut
// between characters; joined, their texts give the line back.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

class LineQueue {
public:
    static constexpr std::size_t MAX_MESSAGES = 512;

    // False, and nothing queued, when the line's messages do not all fit:
    // a line is never sent in part.
    bool Push(const char* text, std::size_t length);
    bool Empty() const { return messages.empty(); }
    std::size_t Messages() const { return messages.size(); }

    // The part of the oldest message not yet sent.
    const char* Data() const { return messages.front().data() + sentOfFront; }
    int Size() const { return static_cast<int>(messages.front().size() - sentOfFront); }
    // count bytes of the oldest message went out.
    void Sent(int count);

private:
    std::deque<std::string> messages;
    std::size_t sentOfFront = 0;
};
