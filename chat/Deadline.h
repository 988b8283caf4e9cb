// When something is next due: the loop's timers, a transport's and the
// wait's limit all meet here, so that the earliest is found one way.
#pragma once

#include <chrono>
#include <optional>

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The sooner of two deadlines; nothing only while neither is set.
inline Deadline Sooner(Deadline one, Deadline other)
{
    if (!one || (other && *other < *one))
        return other;
    return one;
}
