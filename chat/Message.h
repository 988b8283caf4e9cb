// The chat message: a line of text and a NUL, nothing else; no header, no
// length, no sender. Over UDP one datagram carries one message; over TCP
// messages follow each other in the stream. What goes out is encoded here
// and what comes in is decoded here, into lines of text as they arrived
// (MakeVisible makes them fit for a terminal). No I/O here.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int MESSAGE_BUFFER_SIZE = 256;  // the largest message, its NUL included
constexpr std::size_t MESSAGE_TEXT_MAX = MESSAGE_BUFFER_SIZE - 1;

// The messages (text and a NUL each) that carry a typed line, in order. A
// line longer than a message goes out as several, cut between characters;
// joined, their texts give the line back. An empty line is one lone NUL.
std::vector<std::string> EncodeLine(std::string_view line);

class MessageDecoder {
public:
    using Clock = std::chrono::steady_clock;
    // How long stream bytes with no line end wait for more before they show.
    static constexpr std::chrono::milliseconds HOLD_TIME{500};

    // A datagram is one message by itself. A stream carries lines back to
    // back, each ended by a NUL, "\n" or "\r\n".
    explicit MessageDecoder(bool stream) : stream(stream) {}

    // The bytes of one receive; appends the lines they complete.
    void Feed(const char* data, int count, std::vector<std::string>& lines);
    // The common receive, one whole line and nothing held before it: its
    // text as Feed would append it, pointing into data, so that it can be
    // shown without a copy; the decoder goes on as after Feed. Nothing, and
    // the decoder as it was, for any other receive: that one goes to Feed.
    std::optional<std::string_view> WholeLine(const char* data, int count);
    // Whether bytes wait for the rest of their line.
    bool Holding() const { return !held.empty() || crHeld; }
    // When the latest bytes came, which the hold of what they left counts
    // from; needed only while Holding(), so that a receive of whole lines
    // reads no clock before its lines are shown.
    void Arrived(Clock::time_point now) { lastArrival = now; }
    // The bytes of one receive, at time now.
    void Feed(const char* data, int count, Clock::time_point now, std::vector<std::string>& lines)
    {
        Feed(data, count, lines);
        if (Holding())
            Arrived(now);
    }
    // Gives held bytes whose time has come (HOLD_TIME with no new byte).
    void Expire(Clock::time_point now, std::vector<std::string>& lines);
    // The peer has gone: gives whatever is held.
    void Flush(std::vector<std::string>& lines);
    // When Expire must next be called, if anything is held.
    std::optional<Clock::time_point> Deadline() const;

private:
    // Which terminator, arriving with no text before it, still belongs to
    // the line given last instead of ending an empty one.
    enum class Claim {
        None,
        AnyEnd,  // that line was given before its end came: cut at full length, or held too long
        Nul,     // that line ended with "\n": senders that end lines both ways put a NUL after
    };

    void EndLine(const char* begin, const char* stop, bool newline,
                 std::vector<std::string>& lines);
    void Hold(const char* begin, const char* stop, std::vector<std::string>& lines);
    void CutFullLine(std::vector<std::string>& lines);
    void GiveHeld(std::vector<std::string>& lines);
    void Finish(std::string_view text, bool newline, std::vector<std::string>& lines);

    bool stream;
    // Text of the line under way, never more than a full line and the bytes
    // of one character that may straddle its end.
    std::string held;
    // The read ended in "\r": part of "\r\n" or text, the next byte says.
    bool crHeld = false;
    Claim claim = Claim::None;
    Clock::time_point lastArrival{};
};
