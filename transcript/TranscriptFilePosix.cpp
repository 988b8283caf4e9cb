#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TranscriptFile.h"
#include "WriteAllPosix.h"

namespace transcript {

const std::string_view LINE_END = "\n";

bool OpenAppend(const std::string& path, std::intptr_t& file, std::string& error)
{
    // The mode applies only to a file this creates, and the umask can only
    // take from it.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    file = fd;
    return true;
}

bool Append(std::intptr_t file, std::string_view data)
{
    return platform::WriteAll(static_cast<int>(file), data);
}

void Close(std::intptr_t file)
{
    close(static_cast<int>(file));
}

}  // namespace transcript
