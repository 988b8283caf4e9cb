// What both platforms' waits share: the sockets asked for and found ready.
#include "Wait.h"

namespace platform {

bool SocketEvents::Add(sock::Handle socket, unsigned events)
{
    if (socket == sock::INVALID_HANDLE)
        return true;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].socket == socket) {
            entries[i].events |= events;
            return true;
        }
    }
    if (count == entries.size())
        return false;
    entries[count++] = {socket, events};
    return true;
}

unsigned SocketEvents::Of(sock::Handle socket) const
{
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].socket == socket)
            return entries[i].events;
    }
    return 0;
}

}  // namespace platform
