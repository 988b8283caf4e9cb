// Notices that coalesce by kind, not by sender, so that spoofed sources
// grow nothing: the first of a kind in a second shows, the rest of that
// second are counted and summed up once it ends. The time is passed in.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

template <std::size_t KINDS>
class KindFlood {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration SPAN = std::chrono::seconds(1);

    // True when this notice of kind shows at once.
    bool Admit(std::size_t kind, Clock::time_point now)
    {
        Slot& slot = slots[kind];
        if (slot.start && now - *slot.start < SPAN) {
            ++slot.held;
            return false;
        }
        slot.start = now;
        slot.held = 0;
        return true;
    }
    // The counts held for kinds whose second ended by now, each once.
    std::vector<std::pair<std::size_t, int>> Expire(Clock::time_point now)
    {
        std::vector<std::pair<std::size_t, int>> ended;
        for (std::size_t kind = 0; kind < KINDS; ++kind) {
            Slot& slot = slots[kind];
            if (slot.start && now - *slot.start >= SPAN) {
                if (slot.held > 0)
                    ended.emplace_back(kind, slot.held);
                slot = Slot{};
            }
        }
        return ended;
    }
    // Nothing while no count is held, so that an idle chat has nothing due.
    std::optional<Clock::time_point> Deadline() const
    {
        std::optional<Clock::time_point> due;
        for (const Slot& slot : slots)
            if (slot.start && slot.held > 0 && (!due || *slot.start + SPAN < *due))
                due = *slot.start + SPAN;
        return due;
    }

private:
    struct Slot {
        std::optional<Clock::time_point> start;
        int held = 0;
    };
    std::array<Slot, KINDS> slots{};
};
