// Whether a listener records the next connection after an accept that
// found none, as "WSAEventSelect function (winsock2.h)", Microsoft Learn,
// documents: FD_ACCEPT is recorded when a connection arrives, and stays in
// the record until WSAEnumNetworkEvents reads it, even once that
// connection has been accepted; accept is FD_ACCEPT's re-enabling
// function, and "any call to the reenabling routine, even one that fails,
// results in reenabling of recording and signaling for the relevant
// network event and event object".
//
// Each round: a thread connects while the listener is asked to accept
// again and again, so that the accept may come before the arrival is
// recorded; the record is read, and if it holds FD_ACCEPT for the
// connection already taken, accept is called again and fails with
// WSAEWOULDBLOCK; then the next connection arrives, and the listener's
// event should be signalled with FD_ACCEPT.
// Run under Wine (wine-run). Exit status 0 when every round agrees with
// the documentation, 1 when one does not, 2 when the probe could not be
// made.
#include <cstdio>
#include <initializer_list>

#include "ProbeSockets.h"

namespace {

SOCKET Connect(sockaddr_in address)
{
    SOCKET peer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (peer != INVALID_SOCKET && connect(peer, probe::Raw(address), sizeof address) != 0) {
        closesocket(peer);
        return INVALID_SOCKET;
    }
    return peer;
}

sockaddr_in listening;
SOCKET connected = INVALID_SOCKET;

DWORD WINAPI ConnectThread(void*)
{
    connected = Connect(listening);
    return 0;
}

// Accepts what the thread's connection brings, asking until it is there.
SOCKET AcceptRacing(SOCKET listener)
{
    HANDLE thread = CreateThread(nullptr, 0, ConnectThread, nullptr, 0, nullptr);
    if (!thread)
        return INVALID_SOCKET;
    SOCKET taken = INVALID_SOCKET;
    for (int i = 0; i < 1000000 && taken == INVALID_SOCKET; ++i)
        taken = accept(listener, nullptr, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return taken;
}

// The listener's recorded events after waiting up to limit for its event.
long Recorded(SOCKET listener, WSAEVENT event, DWORD limit)
{
    if (WaitForSingleObject(event, limit) != WAIT_OBJECT_0)
        return 0;
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(listener, event, &happened) != 0)
        return 0;
    return happened.lNetworkEvents;
}

}  // namespace

int main()
{
    sockaddr_in& address = listening;
    SOCKET listener = probe::Listen(INADDR_LOOPBACK, 0, address);
    WSAEVENT event = WSACreateEvent();
    if (listener == INVALID_SOCKET || WSAEventSelect(listener, event, FD_ACCEPT) != 0)
        return 2;

    const int rounds = 100;
    int kept = 0;      // the record still held FD_ACCEPT after the accept
    int failed = 0;    // the accept after it found none
    int recorded = 0;  // and the next connection was recorded
    for (int round = 0; round < rounds; ++round) {
        SOCKET taken = AcceptRacing(listener);
        SOCKET first = connected;
        if (taken == INVALID_SOCKET || first == INVALID_SOCKET)
            return 2;
        if (Recorded(listener, event, 200) & FD_ACCEPT) {
            ++kept;
            if (accept(listener, nullptr, nullptr) == INVALID_SOCKET &&
                WSAGetLastError() == WSAEWOULDBLOCK)
                ++failed;
        }
        SOCKET second = Connect(address);
        if (second == INVALID_SOCKET)
            return 2;
        bool next = (Recorded(listener, event, 2000) & FD_ACCEPT) != 0;
        recorded += next ? 1 : 0;
        SOCKET taken2 = accept(listener, nullptr, nullptr);
        // Selected anew, the listener starts the next round from a clean
        // record whatever this one left.
        WSAEventSelect(listener, event, FD_ACCEPT);
        Recorded(listener, event, 0);
        for (SOCKET s : {first, taken, second, taken2})
            closesocket(s);
    }

    probe::Heading(
        "A connection accepted before its FD_ACCEPT is read, then an accept that finds none");
    bool agrees = probe::Row("rounds whose record kept FD_ACCEPT", rounds, "(every one)", kept);
    agrees = probe::Row("... whose next accept failed", kept, "WSAEWOULDBLOCK", failed) && agrees;
    agrees = probe::Row("rounds recording the next one", rounds, "(every one)", recorded) && agrees;
    closesocket(listener);
    WSACloseEvent(event);
    WSACleanup();
    return agrees ? 0 : 1;
}
