// The chat loop's wait on a POSIX system: one poll over the sockets asked
// for, the standard input and the output.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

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
    // Each socket has a descriptor for each event asked of it, so that
    // whatever poll reports on that descriptor (an error included) is that
    // event's readiness.
    struct Asked {
        sock::Handle socket;
        Event event;
    };
    constexpr Event EVENTS[] = {READ, WRITE, ACCEPT, CONNECT};
    constexpr std::size_t MOST = 2 + SOCKETS_MAX * std::size(EVENTS);
    pollfd polled[MOST];
    Asked asked[MOST];
    nfds_t count = 0;
    // The output is watched for errors only: a pipe whose reader has gone
    // reports one, so does a terminal that has hung up.
    polled[count++] = {STDOUT_FILENO, 0, 0};
    for (std::size_t i = 0; i < waiting.sockets.Size(); ++i) {
        const SocketEvents::Entry& entry = waiting.sockets[i];
        if (!Find(entry.socket))
            continue;
        for (Event event : EVENTS) {
            if ((entry.events & event) == 0)
                continue;
            short wanted = event == READ || event == ACCEPT ? POLLIN : POLLOUT;
            asked[count] = {entry.socket, event};
            polled[count++] = {static_cast<int>(entry.socket), wanted, 0};
        }
    }
    const nfds_t input = count;
    polled[count++] = {waiting.input ? STDIN_FILENO : -1, POLLIN, 0};

    Ready ready;
    if (poll(polled, count, waiting.timeoutMs) <= 0)
        return ready;  // the time is up, or a signal came (a resize)
    ready.outputGone = (polled[0].revents & (POLLERR | POLLHUP)) != 0;
    for (nfds_t i = 1; i < input; ++i) {
        if (polled[i].revents != 0)
            ready.sockets.Add(asked[i].socket, asked[i].event);
    }
    ready.input = polled[input].revents != 0;
    return ready;
}

}  // namespace platform
