// The chat loop's one wait: its sockets and the standard input at once,
// with a time limit.
#pragma once

#include "Socket.h"

namespace platform {

// What the chat loop waits for. A handle of INVALID_HANDLE is not watched.
struct Waiting {
    sock::Handle socket = sock::INVALID_HANDLE;      // readable
    sock::Handle listener = sock::INVALID_HANDLE;    // a client is waiting
    sock::Handle connecting = sock::INVALID_HANDLE;  // a connect has finished
    bool input = false;  // the standard input has something (or has ended)
    int timeoutMs = -1;  // -1: no limit
};

struct Ready {
    bool socket = false;
    bool listener = false;
    bool connected = false;
    bool input = false;
    bool outputGone = false;  // where the platform can tell without writing
};

// Waits until one of the watched things is ready or the time is up. A
// socket is reported again at every wait while it has data unread or a
// client queued, so the caller may read one datagram, or a bounded number,
// per report and leave the rest for the next pass; a connect that has ended
// is reported while the socket is still given as connecting.
Ready Wait(const Waiting& waiting);

}  // namespace platform
