// The chat loop's wait on a POSIX system: one poll over named slots.
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "Wait.h"

namespace platform {

// poll() needs nothing kept of a socket; the slot says the endpoint has it
// open.
struct Poller::Slot {
    sock::Handle socket;
};

Poller::Poller() = default;
Poller::~Poller() = default;

int Poller::Opened(sock::Handle socket)
{
    slots.push_back({socket});
    return 0;
}

void Poller::Closing(sock::Handle socket)
{
    std::erase_if(slots, [socket](const Slot& slot) { return slot.socket == socket; });
}

Poller::Slot* Poller::Find(sock::Handle socket)
{
    auto found = std::find_if(slots.begin(), slots.end(),
                              [socket](const Slot& slot) { return slot.socket == socket; });
    return found == slots.end() ? nullptr : &*found;
}

// On a message's way from the wake-up to the screen: kept with the rest of
// that way (see RunChat).
[[gnu::hot]] Ready Poller::Wait(const Waiting& waiting)
{
    enum {
        POLL_STDOUT,
        POLL_NETIN,
        POLL_NETOUT,
        POLL_LISTEN,
        POLL_CONNECT,
        POLL_STDIN,
        POLL_SLOTS
    };
    auto fd = [this](sock::Handle handle) {
        // poll skips a negative descriptor.
        return Find(handle) ? static_cast<int>(handle) : -1;
    };
    pollfd polled[POLL_SLOTS] = {};
    // The output is watched for errors only: a pipe whose reader has gone
    // reports one, so does a terminal that has hung up.
    polled[POLL_STDOUT] = {STDOUT_FILENO, 0, 0};
    polled[POLL_NETIN] = {fd(waiting.socket), POLLIN, 0};
    polled[POLL_NETOUT] = {fd(waiting.writable), POLLOUT, 0};
    polled[POLL_LISTEN] = {fd(waiting.listener), POLLIN, 0};
    polled[POLL_CONNECT] = {fd(waiting.connecting), POLLOUT, 0};
    polled[POLL_STDIN] = {waiting.input ? STDIN_FILENO : -1, POLLIN, 0};

    Ready ready;
    if (poll(polled, POLL_SLOTS, waiting.timeoutMs) <= 0)
        return ready;  // the time is up, or a signal came (a resize)
    ready.outputGone = (polled[POLL_STDOUT].revents & (POLLERR | POLLHUP)) != 0;
    ready.socket = polled[POLL_NETIN].revents != 0;
    ready.writable = polled[POLL_NETOUT].revents != 0;
    ready.listener = polled[POLL_LISTEN].revents != 0;
    ready.connected = polled[POLL_CONNECT].revents != 0;
    ready.input = polled[POLL_STDIN].revents != 0;
    return ready;
}

}  // namespace platform
