#include "Wire.h"

namespace secure {

bool AppendFrame(Bytes payload, std::vector<std::uint8_t>& out)
{
    if (payload.size() > SEALED_MAX)
        return false;
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

bool SealFrame(Session& session, std::uint64_t nonce, Bytes plain, std::vector<std::uint8_t>& out)
{
    if (plain.size() > PLAINTEXT_MAX)
        return false;
    std::size_t start = out.size();
    std::size_t sealed = plain.size() + TAG_SIZE;
    out.resize(start + FRAME_HEADER_SIZE + sealed);
    out[start] = static_cast<std::uint8_t>(sealed >> 8);
    out[start + 1] = static_cast<std::uint8_t>(sealed);
    if (!session.Encrypt(nonce, plain, {out.data() + start + FRAME_HEADER_SIZE, sealed})) {
        out.resize(start);
        return false;
    }
    return true;
}

bool OpenFrame(Session& session, std::uint64_t nonce, Bytes payload,
               std::vector<std::uint8_t>& plain)
{
    plain.clear();
    if (payload.size() < TAG_SIZE || payload.size() > SEALED_MAX)
        return false;
    plain.resize(payload.size() - TAG_SIZE);
    if (!session.Decrypt(nonce, payload, plain)) {
        plain.clear();
        return false;
    }
    return true;
}

void FrameDecoder::Feed(Bytes bytes)
{
    buffered.insert(buffered.end(), bytes.begin(), bytes.end());
}

FrameResult FrameDecoder::Next(std::vector<std::uint8_t>& payload)
{
    payload.clear();
    if (buffered.size() < FRAME_HEADER_SIZE)
        return FrameResult::NeedMore;
    std::size_t length = std::size_t{buffered[0]} << 8 | buffered[1];
    if (length > SEALED_MAX)
        return FrameResult::TooLong;
    if (buffered.size() < FRAME_HEADER_SIZE + length)
        return FrameResult::NeedMore;
    auto begin = buffered.begin() + FRAME_HEADER_SIZE;
    payload.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
    buffered.erase(buffered.begin(), begin + static_cast<std::ptrdiff_t>(length));
    return FrameResult::Frame;
}

bool ParseDatagram(Bytes bytes, Datagram& out)
{
    if (bytes.empty())
        return false;
    Bytes body = bytes.subspan(1);
    switch (bytes[0]) {
        case static_cast<std::uint8_t>(DatagramType::Message1):
        case static_cast<std::uint8_t>(DatagramType::Message2):
            if (body.size() != HANDSHAKE_MESSAGE_SIZE)
                return false;
            out.type = static_cast<DatagramType>(bytes[0]);
            out.counter = 0;
            out.body = body;
            return true;
        case static_cast<std::uint8_t>(DatagramType::Transport):
            if (body.size() < COUNTER_SIZE + TAG_SIZE || body.size() > COUNTER_SIZE + SEALED_MAX)
                return false;
            out.type = DatagramType::Transport;
            out.counter = 0;
            for (std::size_t i = 0; i < COUNTER_SIZE; ++i)
                out.counter = out.counter << 8 | body[i];
            out.body = body.subspan(COUNTER_SIZE);
            return true;
        default: return false;
    }
}

void EncodeHandshakeDatagram(DatagramType type, const HandshakeMessage& message,
                             std::vector<std::uint8_t>& out)
{
    out.clear();
    out.push_back(static_cast<std::uint8_t>(type));
    out.insert(out.end(), message.begin(), message.end());
}

bool SealDatagram(Session& session, std::uint64_t counter, Bytes plain,
                  std::vector<std::uint8_t>& out)
{
    out.clear();
    if (plain.size() > PLAINTEXT_MAX)
        return false;
    out.resize(1 + COUNTER_SIZE + plain.size() + TAG_SIZE);
    out[0] = static_cast<std::uint8_t>(DatagramType::Transport);
    for (std::size_t i = 0; i < COUNTER_SIZE; ++i)
        out[1 + i] = static_cast<std::uint8_t>(counter >> (8 * (COUNTER_SIZE - 1 - i)));
    if (!session.Encrypt(counter, plain,
                         {out.data() + 1 + COUNTER_SIZE, plain.size() + TAG_SIZE})) {
        out.clear();
        return false;
    }
    return true;
}

bool OpenDatagram(Session& session, ReplayWindow& window, const Datagram& datagram,
                  std::vector<std::uint8_t>& plain)
{
    plain.clear();
    if (datagram.type != DatagramType::Transport || datagram.body.size() < TAG_SIZE ||
        !window.Fresh(datagram.counter))
        return false;
    plain.resize(datagram.body.size() - TAG_SIZE);
    if (!session.Decrypt(datagram.counter, datagram.body, plain)) {
        plain.clear();
        return false;
    }
    window.Mark(datagram.counter);
    return true;
}

}  // namespace secure
