#include "Wake.h"

#include <cerrno>

int Wake::Open(sock::Watcher& told)
{
    sock::Handle opened = sock::INVALID_HANDLE;
    if (int error = sock::Open(sock::Type::Datagram, sock::Family::IPv4, opened))
        return error;
    // 127.0.0.1, port chosen by the system.
    sock::Address loopback = sock::Address::IPv4(sock::HostToNetwork32(0x7f000001), 0);
    sock::Address bound;
    int error = sock::Bind(opened, loopback);
    if (error == 0)
        error = sock::LocalAddress(opened, bound);
    if (error == 0)
        error = sock::Connect(opened, bound);
    if (error == 0)
        error = told.Opened(opened);
    if (error != 0) {
        sock::Close(opened);
        return error;
    }
    socket = opened;
    watcher = &told;
    return 0;
}

void Wake::Close()
{
    if (socket == sock::INVALID_HANDLE)
        return;
    watcher->Closing(socket);
    sock::Close(socket);
    socket = sock::INVALID_HANDLE;
}

void Wake::Ring() const
{
    const int saved = errno;
    int sent = 0;
    // A full queue already wakes the wait.
    sock::Send(socket, "!", 1, sent);
    errno = saved;
}

void Wake::Drain() const
{
    // Bounded: what a few rings sent, and more is drained at the next wake.
    char byte[16];
    for (int i = 0; i < 64; ++i) {
        int got = 0;
        if (sock::Receive(socket, byte, sizeof byte, got) != 0)
            return;
    }
}
