#include "LeftBehind.h"

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace harness {
namespace {

// The state letter of /proc/PID/stat, which follows the name in
// parentheses; the name may itself hold spaces and parentheses.
char LeaderState(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 >= stat.size())
        return '?';
    return stat[end + 2];
}

int Tasks(pid_t pid)
{
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!folder)
        return 0;
    int count = 0;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(folder);
    return count;
}

}  // namespace

bool MainEndedWithThreadsLeft(pid_t pid)
{
    return LeaderState(pid) == 'Z' && Tasks(pid) > 1;
}

}  // namespace harness
