// The chat loop's wait on Windows: every socket selected onto an event of
// its own, and the standard input's waitable object, in one
// WaitForMultipleObjects.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "ConsoleWindowsInput.h"
#include "Wait.h"

namespace platform {
namespace {

// One socket's selection, with an event of its own that is kept while the
// socket is given.
struct Watch {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    long selected = 0;          // the network events it is selected for
    long wanted = 0;            // the ones this wait asks for
    bool connectEnded = false;  // a connect asked for had ended before the wait
};

std::vector<Watch> watches;

constexpr long SOCKET_EVENTS = FD_READ | FD_CLOSE;

void Want(sock::Handle handle, long events)
{
    if (handle == sock::INVALID_HANDLE)
        return;
    auto socket = static_cast<SOCKET>(handle);
    auto found = std::find_if(watches.begin(), watches.end(),
                              [socket](const Watch& watch) { return watch.socket == socket; });
    if (found == watches.end()) {
        Watch watch;
        watch.socket = socket;
        watch.event = WSACreateEvent();
        if (watch.event == WSA_INVALID_EVENT)
            return;
        watches.push_back(watch);
        found = watches.end() - 1;
    }
    found->wanted |= events;
}

// Whether a connect under way has ended already, either way. Wine records
// a connect's end when a socket is first selected, though it came before,
// but not when the socket is selected again; one that ended between two
// waits would go unseen.
bool ConnectEnded(SOCKET socket)
{
    fd_set written;
    fd_set failed;
    FD_ZERO(&written);
    FD_ZERO(&failed);
    FD_SET(socket, &written);
    FD_SET(socket, &failed);
    timeval now{0, 0};
    return select(0, nullptr, &written, &failed, &now) > 0;
}

void PlanWatches(const Waiting& waiting)
{
    for (Watch& watch : watches)
        watch.wanted = 0;
    Want(waiting.socket, SOCKET_EVENTS);
    Want(waiting.listener, FD_ACCEPT);
    Want(waiting.connecting, FD_CONNECT);
    std::erase_if(watches, [](const Watch& watch) {
        if (watch.wanted != 0)
            return false;
        // A handle no longer given; if it is already closed, this fails
        // harmlessly.
        WSAEventSelect(watch.socket, nullptr, 0);
        WSACloseEvent(watch.event);
        return true;
    });
    for (Watch& watch : watches) {
        // Every socket is selected again at every wait. Windows hands a
        // closed handle's value out again at once, and the chat closes its
        // socket and opens another between two waits (it reopens its
        // endpoint after an error): the new socket has no selection, nothing
        // tells it from the old one, and unselected it would never wake the
        // wait. Selecting again also makes the wait level-triggered: a
        // socket with data left unread (the loop reads one datagram per
        // wake, or a bounded number) wakes it again, as does a listener with
        // clients queued. This replaces, too, the selection an accepted
        // socket inherits from its listener. A signal left from the last
        // selection goes first; the new one sets the event again at once
        // for whatever is pending.
        WSAResetEvent(watch.event);
        bool selected = WSAEventSelect(watch.socket, watch.event, watch.wanted) == 0;
        watch.selected = selected ? watch.wanted : 0;
        // A connect's end happens once, and selecting again does not record
        // it again: it is asked for.
        watch.connectEnded = (watch.selected & FD_CONNECT) != 0 && ConnectEnded(watch.socket);
        if (watch.connectEnded)
            WSASetEvent(watch.event);
    }
}

// What a socket that signalled has to report.
void Collect(Watch& watch, Ready& ready)
{
    if (WaitForSingleObject(watch.event, 0) != WAIT_OBJECT_0)
        return;
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(watch.socket, watch.event, &happened) != 0) {
        WSAResetEvent(watch.event);
        happened.lNetworkEvents = 0;
    }
    long events = happened.lNetworkEvents & watch.selected;
    if (events & SOCKET_EVENTS)
        ready.socket = true;
    if (events & FD_ACCEPT)
        ready.listener = true;
    // Whatever the outcome: the endpoint reads it from the socket.
    if ((events & FD_CONNECT) || watch.connectEnded)
        ready.connected = true;
    watch.connectEnded = false;
}

}  // namespace

// Every socket's event and the input's waitable in one wait. Selecting
// every socket again at each wait (PlanWatches) is what reports a socket
// again while it has data left. A closed output is never seen here, only
// by the next write.
Ready Wait(const Waiting& waiting)
{
    PlanWatches(waiting);
    HANDLE objects[4];
    DWORD count = 0;
    for (const Watch& watch : watches)
        objects[count++] = watch.event;
    HANDLE inputObject = waiting.input ? InputWaitable() : nullptr;
    if (inputObject)
        objects[count++] = inputObject;

    DWORD timeout = waiting.timeoutMs < 0 ? INFINITE : static_cast<DWORD>(waiting.timeoutMs);
    Ready ready;
    if (count == 0) {
        Sleep(timeout);
        return ready;
    }
    DWORD result = WaitForMultipleObjects(count, objects, FALSE, timeout);
    if (result == WAIT_TIMEOUT)
        return ready;
    if (result == WAIT_FAILED)
        Sleep(std::min<DWORD>(timeout, 10));  // no hot loop on a handle gone bad
    // The wait names only the first object that is signalled.
    for (Watch& watch : watches)
        Collect(watch, ready);
    if (inputObject && WaitForSingleObject(inputObject, 0) == WAIT_OBJECT_0)
        ready.input = true;
    return ready;
}

}  // namespace platform
