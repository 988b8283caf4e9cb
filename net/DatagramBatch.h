// Datagrams read from a socket in one call and handed out one at a time,
// each in its place: one larger than its buffer is handed out as 10040
// between the datagrams around it, as a read of one datagram would have
// reported it. The wait knows nothing of what is held here, so whoever
// reads must take it all before waiting (see Net::Holds).
#pragma once

#include <vector>

#include "Socket.h"

class DatagramBatch {
public:
    // Reads what the socket has, each datagram into capacity bytes: 0, or
    // the socket's error (10035 when nothing was there).
    int Fill(sock::Handle socket, int capacity);
    bool Holds() const { return next < taken; }
    // The next datagram into buffer (capacity bytes); its sender is named
    // also when it fails with 10040.
    int Next(char* buffer, int capacity, sock::Address& from, int& received);
    void Clear() { next = taken = 0; }

private:
    std::vector<char> bytes;  // RECEIVE_BATCH buffers of width
    std::vector<sock::Datagram> datagrams;
    int width = 0;
    int next = 0;
    int taken = 0;
};
