// The console operations on a POSIX terminal or pipe.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "Console.h"

namespace {

// Lines the input stream has already read ahead count as waiting input.
bool StreamHasBuffered()
{
    return std::cin.rdbuf()->in_avail() > 0;
}

char ReadOneKey()
{
    char key = 0;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        // A pipe or a file: one byte, or at once at the end of input.
        if (read(STDIN_FILENO, &key, 1) < 0)
            key = 0;
        return key;
    }
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    if (read(STDIN_FILENO, &key, 1) < 0)
        key = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return key;
}

}  // namespace

void PrepareConsole()
{
    // The input stream then keeps its own buffer, which KeyWaiting can see.
    std::ios::sync_with_stdio(false);
}

void WaitForKeyPress()
{
    std::cout << "Press any key to continue . . . " << std::flush;
    if (StreamHasBuffered())
        std::cin.get();
    else
        ReadOneKey();
    std::cout << std::endl;
}

bool KeyWaiting()
{
    if (StreamHasBuffered())
        return true;
    pollfd keyboard{STDIN_FILENO, POLLIN, 0};
    return poll(&keyboard, 1, 0) > 0;
}

void WaitForInput(sock::Handle socket, bool watchKeyboard, int timeoutMs)
{
    if (watchKeyboard && StreamHasBuffered())
        return;
    pollfd watched[2] = {
        {static_cast<int>(socket), POLLIN, 0},
        {STDIN_FILENO, POLLIN, 0},
    };
    // A closed endpoint has no socket; poll skips a negative descriptor.
    if (socket == sock::INVALID_HANDLE)
        watched[0].fd = -1;
    poll(watched, watchKeyboard ? 2 : 1, timeoutMs);
}
