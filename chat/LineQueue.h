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
    // the line waits with its writer until they do. A line of more messages
    // than the queue holds fits once the queue is empty.
    bool Push(const char* text, std::size_t length);
    bool Empty() const { return messages.empty(); }
    bool Full() const { return messages.size() >= MAX_MESSAGES; }
    // The lines queued, a line with its first message not yet sent or not.
    std::size_t Lines() const { return lines; }

    // The part of the oldest message not yet sent.
    const char* Data() const { return messages.front().bytes.data() + sentOfFront; }
    int Size() const { return static_cast<int>(messages.front().bytes.size() - sentOfFront); }
    // count bytes of the oldest message went out.
    void Sent(int count);
    // None of the oldest message has gone to whom it goes to now.
    void Unsent() { sentOfFront = 0; }

private:
    struct Message {
        std::string bytes;
        bool endsLine = false;
    };
    std::deque<Message> messages;
    std::size_t sentOfFront = 0;
    std::size_t lines = 0;
};
