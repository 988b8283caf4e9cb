// Turns the bytes that arrive from the peer into the text shown to the
// operator: one chat message a line, with every control byte made visible.
// No I/O here.
#pragma once

#include <string>
#include <vector>

class MessageDisplay {
public:
    // A stream carries messages back to back, each ended by a NUL; a
    // datagram is one message by itself.
    explicit MessageDisplay(bool stream) : stream(stream) {}

    // The bytes of one receive; appends the messages they complete.
    void Feed(const char* data, int count, std::vector<std::string>& shown);
    // A pass that brought nothing: stream bytes still waiting for their NUL
    // are shown now, so peers that end lines without one still show.
    void Idle(std::vector<std::string>& shown);

    // Bytes of a stream held for the rest of their message.
    bool Holding() const { return !held.empty(); }

private:
    void Emit(const std::string& message, std::vector<std::string>& shown);

    bool stream;
    std::string held;
};

// The message text as it may be written to a terminal: one trailing line
// end dropped, control bytes and malformed UTF-8 escaped, tab, newline and
// printable text (UTF-8 included) unchanged.
std::string MakeVisible(const std::string& message);
