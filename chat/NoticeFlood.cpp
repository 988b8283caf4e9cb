#include "NoticeFlood.h"

bool NoticeFlood::Admit(Clock::time_point now)
{
    // A count still held joins the summary that is due, late or not.
    if (held == 0 && (!start || now >= *start + SPAN)) {
        start = now;
        shown = 0;
        held = 0;
    }
    if (shown < SHOWN_AT_ONCE) {
        ++shown;
        return true;
    }
    ++held;
    return false;
}

std::optional<NoticeFlood::Clock::time_point> NoticeFlood::Deadline() const
{
    if (held == 0)
        return std::nullopt;
    return *start + SPAN;
}

int NoticeFlood::Expire(Clock::time_point now)
{
    if (held == 0 || now < *start + SPAN)
        return 0;
    int count = held;
    start.reset();
    shown = 0;
    held = 0;
    return count;
}

std::string Counted(int count, const char* thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string RefusedSummary(int held, const char* who)
{
    return "Refused " + Counted(held, who) + " in the last second";
}
