// What a TCP host's transport needs of the endpoint when it takes the
// newcomers itself, beside the endpoint's client: the listener, to wait on
// and accept from, the connections it accepts, each named by its socket
// and watched by the endpoint from its accept to its close, and the one
// that becomes the endpoint's client. The loop knows nothing of it: a
// listener that the transport waits on is the transport's.
#pragma once

#include <cstdint>

#include "Net.h"

// The calls mean what they mean on Net (AcceptAside, ReceiveOn, SendOn,
// ShutdownSending, CloseAside, Promote).
class NewcomerEndpoint {
public:
    virtual ~NewcomerEndpoint() = default;

    virtual sock::Handle Listener() const = 0;
    // connection is INVALID_HANDLE when nobody was waiting.
    virtual NetStatus Accept(sock::Handle& connection, sock::Address& peer) = 0;
    virtual NetStatus Receive(sock::Handle connection, char* buffer, std::int32_t& count) = 0;
    virtual NetStatus Send(sock::Handle connection, const char* data, std::int32_t& count) = 0;
    virtual NetStatus ShutdownSending(sock::Handle connection) = 0;
    virtual void Close(sock::Handle connection) = 0;
    virtual void Promote(sock::Handle connection, const sock::Address& peer) = 0;
    // The listener failed: the endpoint starts over on its port, every
    // socket it had gone; on failure it is left closed.
    virtual NetStatus Reopen() = 0;
};
