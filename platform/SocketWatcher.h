// Who is told of each socket the endpoint opens and closes: the chat loop's
// poller, which must know a socket before anything can happen on it, and
// must forget it before its handle value can be given to another.
#pragma once

#include "SocketHandle.h"

namespace sock {

class Watcher {
public:
    // A socket just opened or accepted: 0, or the Windows Sockets error
    // of what watching it needed (the socket is then closed unused).
    virtual int Opened(Handle socket) = 0;
    // A socket about to be closed.
    virtual void Closing(Handle socket) = 0;

protected:
    ~Watcher() = default;
};

}  // namespace sock
