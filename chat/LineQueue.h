// Typed lines waiting to go out, each as one chat message (its text and a
// NUL), sent in the order typed.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

class LineQueue {
public:
    static constexpr std::size_t MAX_LINES = 512;

    // False, and nothing queued, when the queue is full.
    bool Push(const char* text, std::size_t length);
    bool Empty() const { return messages.empty(); }
    std::size_t Lines() const { return messages.size(); }

    // The part of the oldest message not yet sent.
    const char* Data() const { return messages.front().data() + sentOfFront; }
    int Size() const { return static_cast<int>(messages.front().size() - sentOfFront); }
    // count bytes of the oldest message went out.
    void Sent(int count);

private:
    std::deque<std::string> messages;
    std::size_t sentOfFront = 0;
};
