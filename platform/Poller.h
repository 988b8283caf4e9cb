// The chat loop's one wait: its sockets and the standard input at once,
// with a time limit, through a poller that the loop owns and that the
// endpoint tells of each socket as it opens and closes it.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "SocketHandle.h"
#include "SocketWatcher.h"

namespace platform {

// What the loop may wait for on a socket; any of them at once.
enum Event : unsigned {
    READ = 1,     // readable: data unread, or the stream ended
    ACCEPT = 2,   // a client is waiting
    CONNECT = 4,  // a connect has finished
    WRITE = 8,    // room to send again
};

// The most sockets one wait watches: Windows waits on at most 64 objects
// (MAXIMUM_WAIT_OBJECTS), and the standard input takes one.
constexpr std::size_t SOCKETS_MAX = 63;

// Sockets, each once, with events of each.
class SocketEvents {
public:
    struct Entry {
        sock::Handle socket;
        unsigned events;
    };

    // Adds events to what socket has; INVALID_HANDLE is no socket and is
    // skipped. False, and nothing added, when SOCKETS_MAX are there.
    bool Add(sock::Handle socket, unsigned events);
    // What socket has; 0 when it is not there.
    unsigned Of(sock::Handle socket) const;
    bool Has(sock::Handle socket, Event event) const { return (Of(socket) & event) != 0; }

    std::size_t Size() const { return count; }
    void Clear() { count = 0; }
    const Entry& operator[](std::size_t index) const { return entries[index]; }

private:
    std::array<Entry, SOCKETS_MAX> entries;
    std::size_t count = 0;
};

// What the chat loop waits for this time. Every socket is one the endpoint
// has told the poller of. The socket that wakes the loop most often, the
// one carrying the messages, goes first: the Windows wait takes it last
// of all, where a wake-up for it alone costs no further call.
struct Waiting {
    SocketEvents sockets;
    bool input = false;  // the standard input has something (or has ended)
    int timeoutMs = -1;  // -1: no limit
};

// What the wait found: of the sockets asked for, those ready and for what.
struct Ready {
    SocketEvents sockets;
    bool input = false;
    bool outputGone = false;  // where the platform can tell without writing
};

// The rule of the wait, the same on both platforms:
// - A socket is reported readable at every wait while it has data unread
//   or its stream has ended, and a listener while a client is queued
//   (level), provided the loop takes each report with at least one read
//   (recv or recvfrom) or accept: it may read one datagram, or a bounded
//   number, and leave the rest for the next pass. poll() is level by
//   itself. Windows records FD_READ and FD_ACCEPT once and records them
//   again only when that call, the re-enabling one, leaves more; so the
//   loop re-arms them by the call it makes anyway, and the poller keeps an
//   event the loop did not ask for this time until it does.
// - A stream's end (FD_CLOSE) is recorded once. Data may still be unread
//   then, and after it Wine records no FD_READ for that data: the poller
//   keeps the end and reports the socket readable at every wait, at once,
//   until the endpoint closes it. The loop reads on to the end (a receive
//   of 0 bytes or a failure) and then closes or ends.
// - A connect's end is reported at every wait while the socket is given
//   as connecting: poll() reports the socket writable for good; Windows
//   records FD_CONNECT once, and the poller keeps it.
// - Room to send is asked for only after a send found none. poll() reports
//   it while there is room (level). Windows records FD_WRITE when a socket
//   connects or is accepted, and again only once there is room after a
//   send that would have blocked (the re-enabling call): the poller keeps
//   it until the loop asks, so at worst the loop tries one send too many.
// Each socket is selected once, for everything, when the endpoint opens
// it (Windows: with an event of its own), so nothing is selected again
// at a wait and nothing is guessed from handle values.
class Poller final : public sock::Watcher {
public:
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    int Opened(sock::Handle socket) override;
    void Closing(sock::Handle socket) override;

    // Waits until one of the watched things is ready or the time is up.
    Ready Wait(const Waiting& waiting);

private:
    struct Slot;  // a socket the endpoint has open, and what the platform keeps of it
    Slot* Find(sock::Handle socket);

    std::vector<Slot> slots;
};

}  // namespace platform
