// The chat loop's wait on Windows: each socket selected once, when the
// endpoint opens it, onto an event of its own; the wanted sockets' events
// and the standard input's waitable object in one WaitForMultipleObjects.
// The rule the events follow is in Wait.h.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>

#include "ConsoleWindowsInput.h"
#include "Wait.h"

namespace platform {

namespace {

// Everything the loop may ask of a socket, selected once. An accepted
// socket starts with its listener's selection and event; the endpoint
// tells of it at once, and its own selection replaces that one and records
// again whatever is already there.
constexpr long SELECTED = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
// Happen once, and are kept.
constexpr long ENDS = FD_CONNECT | FD_CLOSE;

}  // namespace

struct Poller::Slot {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    // Network events recorded and not yet reported; the ends of a connect
    // and of a stream stay.
    long recorded = 0;

    // Takes what the socket has recorded, and resets its event.
    void Collect()
    {
        WSANETWORKEVENTS happened{};
        if (WSAEnumNetworkEvents(socket, event, &happened) == 0)
            recorded |= happened.lNetworkEvents;
        else
            WSAResetEvent(event);  // no hot loop on a socket that cannot tell
    }

    // Reports what of events is recorded: a readiness that the loop's read
    // or accept re-arms is taken, an end is kept.
    bool Take(long events)
    {
        if ((recorded & events) == 0)
            return false;
        recorded &= ~(events & ~ENDS);
        return true;
    }
};

Poller::Poller() = default;
Poller::~Poller()
{
    for (Slot& slot : slots)
        WSACloseEvent(slot.event);
}

int Poller::Opened(sock::Handle handle)
{
    Slot slot;
    slot.socket = static_cast<SOCKET>(handle);
    slot.event = WSACreateEvent();
    if (slot.event == WSA_INVALID_EVENT)
        return WSAGetLastError();
    if (WSAEventSelect(slot.socket, slot.event, SELECTED) != 0) {
        int error = WSAGetLastError();
        WSACloseEvent(slot.event);
        return error;
    }
    slots.push_back(slot);
    return 0;
}

void Poller::Closing(sock::Handle handle)
{
    Slot* slot = Find(handle);
    if (!slot)
        return;
    WSAEventSelect(slot->socket, nullptr, 0);
    WSACloseEvent(slot->event);
    slots.erase(slots.begin() + (slot - slots.data()));
}

Poller::Slot* Poller::Find(sock::Handle handle)
{
    auto socket = static_cast<SOCKET>(handle);
    auto found = std::find_if(slots.begin(), slots.end(),
                              [socket](const Slot& slot) { return slot.socket == socket; });
    return found == slots.end() ? nullptr : &*found;
}

namespace {

// What of a socket's recorded events makes each event the loop asks for.
long Recorded(Event event)
{
    switch (event) {
        case READ: return FD_READ | FD_CLOSE;
        case WRITE: return FD_WRITE;
        case ACCEPT: return FD_ACCEPT;
        case CONNECT: return FD_CONNECT;
    }
    return 0;
}

constexpr Event EVENTS[] = {READ, WRITE, ACCEPT, CONNECT};

long RecordedOf(unsigned events)
{
    long recorded = 0;
    for (Event event : EVENTS) {
        if (events & event)
            recorded |= Recorded(event);
    }
    return recorded;
}

}  // namespace

// A closed output is never seen here, only by the next write.
Ready Poller::Wait(const Waiting& waiting)
{
    // One object per socket and one for the input. The wait names only the
    // first object signalled, and asking after each one behind it costs a
    // call to the system (under Wine a round trip to its server), so the
    // first socket asked for, which wakes the loop for every message, goes
    // last: a message alone needs no further call. A socket wanted for
    // reading and for room is one object: the wait takes no handle twice.
    HANDLE objects[SOCKETS_MAX + 1];
    static_assert(SOCKETS_MAX + 1 <= MAXIMUM_WAIT_OBJECTS);
    Slot* waitedOn[SOCKETS_MAX + 1] = {};
    DWORD count = 0;
    HANDLE inputObject = waiting.input ? InputWaitable() : nullptr;
    const DWORD inputIndex = 0;
    if (inputObject)
        objects[count++] = inputObject;
    bool kept = false;  // something recorded earlier is ready now
    for (std::size_t index = waiting.sockets.Size(); index-- > 0;) {
        const SocketEvents::Entry& entry = waiting.sockets[index];
        Slot* slot = Find(entry.socket);
        if (!slot)
            continue;
        kept = kept || (slot->recorded & RecordedOf(entry.events)) != 0;
        waitedOn[count] = slot;
        objects[count++] = slot->event;
    }

    DWORD timeout = waiting.timeoutMs < 0 ? INFINITE : static_cast<DWORD>(waiting.timeoutMs);
    if (kept)
        timeout = 0;
    Ready ready;
    if (count == 0) {
        Sleep(timeout);
        return ready;
    }
    DWORD result = WaitForMultipleObjects(count, objects, FALSE, timeout);
    if (result == WAIT_FAILED)
        Sleep(std::min<DWORD>(timeout, 10));  // no hot loop on a handle gone bad
    // The wait names the first object signalled; those before it were not,
    // those after it may be too, and one more wait that does not block
    // names the next of them.
    for (DWORD from = 0; result != WAIT_TIMEOUT && result != WAIT_FAILED;) {
        DWORD i = from + (result - WAIT_OBJECT_0);
        if (i >= count)
            break;
        if (inputObject && i == inputIndex)
            ready.input = true;
        else
            waitedOn[i]->Collect();
        from = i + 1;
        if (from == count)
            break;
        result = WaitForMultipleObjects(count - from, objects + from, FALSE, 0);
    }
    for (std::size_t index = 0; index < waiting.sockets.Size(); ++index) {
        const SocketEvents::Entry& entry = waiting.sockets[index];
        Slot* slot = Find(entry.socket);
        if (!slot)
            continue;
        for (Event event : EVENTS) {
            if ((entry.events & event) && slot->Take(Recorded(event)))
                ready.sockets.Add(entry.socket, event);
        }
    }
    return ready;
}

}  // namespace platform
