// Turns the bytes that arrive from the peer into the lines shown to the
// operator, with every control byte made visible. No I/O here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MessageDisplay {
public:
    using Clock = std::chrono::steady_clock;
    // How long stream bytes with no line end wait for more before they show.
    static constexpr std::chrono::milliseconds HOLD_TIME{500};

    // A datagram is one message by itself. A stream carries lines back to
    // back, each ended by a NUL, "\n" or "\r\n".
    explicit MessageDisplay(bool stream) : stream(stream) {}

    // The bytes of one receive, at time now; appends the lines they complete.
    void Feed(const char* data, int count, Clock::time_point now, std::vector<std::string>& shown);
    // Shows held bytes whose time has come (HOLD_TIME with no new byte).
    void Expire(Clock::time_point now, std::vector<std::string>& shown);
    // The peer has gone: shows whatever is held.
    void Flush(std::vector<std::string>& shown);
    // When Expire must next be called, if anything is held.
    std::optional<Clock::time_point> Deadline() const;

private:
    // Which terminator, arriving with no text before it, still belongs to
    // the line shown last instead of ending an empty one.
    enum class Claim {
        None,
        AnyEnd,  // that line was shown before its end came: cut at full length, or held too long
        Nul,     // that line ended with "\n": senders that end lines both ways put a NUL after
    };

    void EndLine(const char* begin, const char* stop, bool newline,
                 std::vector<std::string>& shown);
    void Hold(const char* begin, const char* stop, std::vector<std::string>& shown);
    void CutFullLine(std::vector<std::string>& shown);
    void ShowHeld(std::vector<std::string>& shown);
    void Finish(std::string_view text, bool newline, std::vector<std::string>& shown);

    bool stream;
    // Text of the line under way, never more than a full line and the bytes
    // of one character that may straddle its end.
    std::string held;
    // The read ended in "\r": part of "\r\n" or text, the next byte says.
    bool crHeld = false;
    Claim claim = Claim::None;
    Clock::time_point lastArrival{};
};

// The message text as it may be written to a terminal: one trailing line
// end dropped, control bytes and malformed UTF-8 escaped, tab, newline and
// printable text (UTF-8 included) unchanged.
std::string MakeVisible(std::string_view message);
