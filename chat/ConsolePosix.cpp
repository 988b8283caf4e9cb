// The console on a POSIX terminal or pipe.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "ConsolePlatform.h"

namespace platform {

void Prepare()
{
    // A write to a closed output then fails instead of killing the host,
    // which ends by itself with its usual status.
    signal(SIGPIPE, SIG_IGN);
}

int ReadInput(char* buffer, int size)
{
    ssize_t got;
    do {
        got = read(STDIN_FILENO, buffer, static_cast<size_t>(size));
    } while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : static_cast<int>(got);
}

void ReadOneKey()
{
    char key = 0;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        // A pipe or a file: one byte, or at once at the end of input.
        (void)!read(STDIN_FILENO, &key, 1);
        return;
    }
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    (void)!read(STDIN_FILENO, &key, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

namespace {

// What the latest wait saw of the keyboard. The pass that follows a wait
// asks no more: it then goes from its output straight back to the wait,
// which a reader of that output, woken on this processor, is waiting for.
enum class Seen { Unknown, Ready, Quiet } keyboardSeen = Seen::Unknown;

}  // namespace

bool InputAvailable()
{
    Seen seen = keyboardSeen;
    keyboardSeen = Seen::Unknown;
    if (seen != Seen::Unknown)
        return seen == Seen::Ready;
    pollfd keyboard{STDIN_FILENO, POLLIN, 0};
    return poll(&keyboard, 1, 0) > 0;
}

bool WaitForInput(sock::Handle socket, bool watchKeyboard, int timeoutMs)
{
    // Standard output is watched for errors only: a pipe whose reader has
    // gone reports one, so does a terminal that has hung up.
    pollfd watched[3] = {
        {STDOUT_FILENO, 0, 0},
        {static_cast<int>(socket), POLLIN, 0},
        {STDIN_FILENO, POLLIN, 0},
    };
    // A closed endpoint has no socket; poll skips a negative descriptor.
    if (socket == sock::INVALID_HANDLE)
        watched[1].fd = -1;
    poll(watched, watchKeyboard ? 3 : 2, timeoutMs);
    if (watchKeyboard)
        keyboardSeen = watched[2].revents ? Seen::Ready : Seen::Quiet;
    return (watched[0].revents & (POLLERR | POLLHUP)) == 0;
}

}  // namespace platform
