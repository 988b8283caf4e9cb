#include "SecureStream.h"

void SecureStream::Start(secure::Session keys, std::uint64_t nextSent, std::uint64_t nextReceived)
{
    session = std::move(keys);
    sent = nextSent;
    received = nextReceived;
}

void SecureStream::Reset()
{
    session.reset();
    outgoing.clear();
}

void SecureStream::Queue(const std::vector<std::uint8_t>& frames)
{
    if (frames.empty())
        return;
    outgoing.insert(outgoing.end(), frames.begin(), frames.end());
    // What the stream does not take now, and why, the loop's own flush
    // finds in the same pass: a full stream is no failure.
    Flush();
}

NetStatus SecureStream::Send(const char* data, std::int32_t& count)
{
    if (NetStatus status = Flush()) {
        count = 0;
        return status;
    }
    if (!outgoing.empty() || !session) {
        count = 0;  // offered again on a later pass
        return 0;
    }
    secure::Bytes plain(reinterpret_cast<const std::uint8_t*>(data),
                        static_cast<std::size_t>(count));
    if (!secure::SealFrame(*session, sent++, plain, outgoing)) {
        count = 0;
        return MakeStatus(WsaError::MessageSize, NetErrorKind::General);
    }
    // The message is the stream's now; what the socket does not take
    // waits here.
    return Flush();
}

NetStatus SecureStream::Flush()
{
    while (!outgoing.empty()) {
        std::int32_t count = static_cast<std::int32_t>(outgoing.size());
        NetStatus status =
            endpoint.Send(reinterpret_cast<const char*>(outgoing.data()), count, sock::Address{});
        outgoing.erase(outgoing.begin(), outgoing.begin() + count);
        if (status != 0 || count == 0)
            return status;
    }
    return 0;
}

bool SecureStream::Take(secure::Bytes body, Transport::News& news)
{
    std::vector<std::uint8_t> plain;
    if (!session || !secure::OpenFrame(*session, received++, body, plain))
        return false;
    lines.Show(plain, news);
    return true;
}
