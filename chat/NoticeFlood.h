// Keeps a flood of one kind of notice (a refused client, a new sender)
// from scrolling the chat away. The first few within a second show at
// once, each before the message it belongs to; the rest of that second are
// only counted, and when the second ends one line sums them up. The time is
// passed in: there is no clock here, and no output.
#pragma once

#include <chrono>
#include <optional>
#include <string>

class NoticeFlood {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int SHOWN_AT_ONCE = 3;
    static constexpr Clock::duration SPAN = std::chrono::seconds(1);

    // One notice of this kind happens at now: true when it is to be shown
    // at once, false when it is held and counted. While a count is held,
    // even past its second, the notice joins it: Expire is meant to come
    // first once the second has ended.
    bool Admit(Clock::time_point now);
    // When the held notices are to be summed up; nothing while none are
    // held, so that an idle chat has nothing due.
    std::optional<Clock::time_point> Deadline() const;
    // How many notices were held, once their second has ended at now, and
    // the count starts again; 0 while none are held or their second runs.
    int Expire(Clock::time_point now);

private:
    std::optional<Clock::time_point> start;  // of the second that counts
    int shown = 0;
    int held = 0;
};

// "1 more client", "2 more clients".
std::string Counted(int count, const char* thing);
// The line that sums up refusals held over their second: "Refused 2 more
// clients in the last second".
std::string RefusedSummary(int held, const char* who);
