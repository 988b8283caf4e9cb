// Writing all of a text to a POSIX descriptor, for the terminal and the
// transcript's file alike: a terminal or a pipe may take part of a write,
// and a signal may cut one short before it takes anything.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace platform {

// False when a write fails or takes nothing.
inline bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t written = write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace platform
