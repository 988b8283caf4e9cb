// When something is next due: the loop's timers, a transport's and the
// wait's limit all meet here, so that the earliest is found one way.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The sooner of two deadlines; nothing only while neither is set.
// Each is looked into only once it is known to be set: an empty optional's
// time is never read, not even for a comparison whose result goes unused.
inline Deadline Sooner(Deadline one, Deadline other)
{
    if (!one)
        return other;
    if (!other)
        return one;
    return std::min(*one, *other);
}
