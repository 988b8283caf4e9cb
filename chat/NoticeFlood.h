// Keeps a flood of the lines a stranger can cause at will (a refused
// client, a new sender, a datagram too large, a message that fails
// authentication) from scrolling the chat away and filling the log. Lines
// coalesce by kind, never by sender, so that spoofed sources grow nothing:
// the first few of a kind within a second show at once, each before the
// message it belongs to; the rest of that second are only counted, and
// when the second ends one line sums them up. Each kind has its own
// second. The time is passed in: there is no clock here, and no output.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Kind: any value that tells the lines apart (a reason, a status); one
// that has only one kind leaves it out.
template <class Kind = std::monostate>
class NoticeFlood {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int SHOWN_AT_ONCE = 3;
    static constexpr Clock::duration SPAN = std::chrono::seconds(1);

    // What one kind held over its second, for its summary.
    struct Held {
        Kind kind;
        int count = 0;
        friend bool operator==(const Held&, const Held&) = default;
    };

    // One line of this kind happens at now: true when it is to be shown at
    // once, false when it is held and counted. While a count is held, even
    // past its second, the line joins it: Expire is meant to come first
    // once the second has ended, and a late one still goes into the
    // summary rather than before it.
    bool Admit(const Kind& kind, Clock::time_point now)
    {
        auto slot = Find(kind);
        if (slot != slots.end() && slot->held == 0 && now >= slot->start + SPAN) {
            slots.erase(slot);
            slot = slots.end();
        }
        if (slot == slots.end())
            slot = slots.insert(slots.end(), Slot{kind, now});
        if (slot->shown < SHOWN_AT_ONCE) {
            ++slot->shown;
            return true;
        }
        ++slot->held;
        return false;
    }
    bool Admit(Clock::time_point now) { return Admit(Kind{}, now); }

    // When the earliest held lines are to be summed up; nothing while none
    // are held, so that an idle chat has nothing due.
    std::optional<Clock::time_point> Deadline() const
    {
        std::optional<Clock::time_point> due;
        for (const Slot& slot : slots)
            if (slot.held > 0 && (!due || slot.start + SPAN < *due))
                due = slot.start + SPAN;
        return due;
    }

    // The counts held for kinds whose second ended by now, each once, in
    // the order their seconds began; those kinds start again.
    std::vector<Held> Expire(Clock::time_point now)
    {
        std::vector<Held> ended;
        std::erase_if(slots, [&](const Slot& slot) {
            if (now < slot.start + SPAN)
                return false;
            if (slot.held > 0)
                ended.push_back({slot.kind, slot.held});
            return true;
        });
        return ended;
    }

private:
    // A kind whose second runs. A second that ended is dropped at the next
    // Expire or Admit of its kind, so the table holds only the kinds seen
    // within a second: as few as the kinds themselves.
    struct Slot {
        Kind kind;
        Clock::time_point start;
        int shown = 0;
        int held = 0;
    };
    using Slots = std::vector<Slot>;

    typename Slots::iterator Find(const Kind& kind)
    {
        return std::find_if(slots.begin(), slots.end(),
                            [&](const Slot& slot) { return slot.kind == kind; });
    }

    Slots slots;
};

// "1 more client", "2 more clients".
std::string Counted(int count, const char* thing);
// The line that sums up refusals held over their second: "Refused 2 more
// clients in the last second".
std::string RefusedSummary(int held, const char* who);
// "2 more clients connected in the last second"
std::string ConnectedSummary(int held);
// The line that sums up a line of one text held over its second, quoted:
// `9997 more "General network error: Message bigger than buffer" in the
// last second`.
std::string MoreSummary(int held, const std::string& line);
