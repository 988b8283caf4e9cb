#include "DatagramBatch.h"

#include <algorithm>

#include "NetStatus.h"

int DatagramBatch::Fill(sock::Handle socket, int capacity)
{
    Clear();
    if (capacity != width) {
        width = capacity;
        bytes.assign(
            static_cast<std::size_t>(sock::RECEIVE_BATCH) * static_cast<std::size_t>(width), 0);
        datagrams.resize(static_cast<std::size_t>(sock::RECEIVE_BATCH));
    }
    return sock::ReceiveBatch(socket, bytes.data(), width, datagrams.data(), taken);
}

int DatagramBatch::Next(char* buffer, int capacity, sock::Address& from, int& received)
{
    received = 0;
    const sock::Datagram& d = datagrams[static_cast<std::size_t>(next)];
    const char* data = bytes.data() + static_cast<std::ptrdiff_t>(next) * width;
    ++next;
    from = d.from;
    if (d.tooLarge || d.length > capacity)
        return WsaError::MessageSize;
    std::copy_n(data, d.length, buffer);
    received = d.length;
    return 0;
}
