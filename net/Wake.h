// A socket that wakes the chat's wait from elsewhere: another thread, or a
// signal handler. It is a datagram socket on loopback connected to itself,
// so that the wait watches it as it watches the endpoint's sockets on both
// systems (a Windows wait takes sockets' events, not pipes).
#pragma once

#include "Socket.h"
#include "SocketWatcher.h"

class Wake {
public:
    Wake() = default;
    ~Wake() { Close(); }
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    // Opens the socket and tells watcher of it; 0 or the socket error.
    int Open(sock::Watcher& watcher);
    void Close();

    // Makes the socket readable. Safe in a POSIX signal handler: one
    // send(), errno kept.
    void Ring() const;
    // Reads what Ring sent, so that the socket is quiet again.
    void Drain() const;

    sock::Handle Handle() const { return socket; }

private:
    sock::Handle socket = sock::INVALID_HANDLE;
    sock::Watcher* watcher = nullptr;
};
