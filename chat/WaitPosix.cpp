// The chat loop's wait on a POSIX system: one poll over named slots.
#include <poll.h>
#include <unistd.h>

#include "Wait.h"

namespace platform {

Ready Wait(const Waiting& waiting)
{
    enum { POLL_STDOUT, POLL_NETIN, POLL_LISTEN, POLL_CONNECT, POLL_STDIN, POLL_SLOTS };
    auto fd = [](sock::Handle handle) {
        // poll skips a negative descriptor.
        return handle == sock::INVALID_HANDLE ? -1 : static_cast<int>(handle);
    };
    pollfd slots[POLL_SLOTS] = {};
    // The output is watched for errors only: a pipe whose reader has gone
    // reports one, so does a terminal that has hung up.
    slots[POLL_STDOUT] = {STDOUT_FILENO, 0, 0};
    slots[POLL_NETIN] = {fd(waiting.socket), POLLIN, 0};
    slots[POLL_LISTEN] = {fd(waiting.listener), POLLIN, 0};
    slots[POLL_CONNECT] = {fd(waiting.connecting), POLLOUT, 0};
    slots[POLL_STDIN] = {waiting.input ? STDIN_FILENO : -1, POLLIN, 0};

    Ready ready;
    if (poll(slots, POLL_SLOTS, waiting.timeoutMs) <= 0)
        return ready;  // the time is up, or a signal came (a resize)
    ready.outputGone = (slots[POLL_STDOUT].revents & (POLLERR | POLLHUP)) != 0;
    ready.socket = slots[POLL_NETIN].revents != 0;
    ready.listener = slots[POLL_LISTEN].revents != 0;
    ready.connected = slots[POLL_CONNECT].revents != 0;
    ready.input = slots[POLL_STDIN].revents != 0;
    return ready;
}

}  // namespace platform
