// Gives the two datagram readers what a stranger could send before any
// handshake, and checks that a datagram is taken whole or refused:
// - secure datagrams: the parser takes exactly those of a known type with a
//   size that type has (a handshake message, or a counter and a sealed chat
//   message), and what it takes, encoded again, is the datagram byte for
//   byte;
// - chat messages: a datagram is one line by itself, its text up to the
//   first NUL; nothing of it is held for, or shows in, the next one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fuzzing.h"
#include "Message.h"
#include "Wire.h"

namespace {

using Buffer = std::vector<std::uint8_t>;
using secure::DatagramType;

// Whether the layout admits the datagram: a type byte, then a handshake
// message, or an eight-byte counter and a sealed message of 0 to 256 bytes.
bool Admissible(const Buffer& bytes)
{
    if (bytes.empty())
        return false;
    std::size_t body = bytes.size() - 1;
    switch (bytes[0]) {
        case 1:
        case 2: return body == secure::HANDSHAKE_MESSAGE_SIZE;
        case 3:
            return body >= secure::COUNTER_SIZE + secure::TAG_SIZE &&
                   body <= secure::COUNTER_SIZE + secure::TAG_SIZE + secure::PLAINTEXT_MAX;
        default: return false;
    }
}

Buffer Encode(const secure::Datagram& datagram)
{
    Buffer out;
    if (datagram.type == DatagramType::Transport) {
        out.push_back(static_cast<std::uint8_t>(DatagramType::Transport));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(datagram.counter >> shift));
        out.insert(out.end(), datagram.body.begin(), datagram.body.end());
        return out;
    }
    Require(datagram.body.size() == secure::HANDSHAKE_MESSAGE_SIZE);
    secure::HandshakeMessage message;
    std::copy(datagram.body.begin(), datagram.body.end(), message.begin());
    secure::EncodeHandshakeDatagram(datagram.type, message, out);
    return out;
}

void CheckSecureDatagram(const Buffer& bytes)
{
    secure::Datagram datagram;
    bool taken = secure::ParseDatagram(bytes, datagram);
    Require(taken == Admissible(bytes));
    if (!taken)
        return;
    // The body is the datagram's own tail, not a copy that could differ.
    Require(datagram.body.data() + datagram.body.size() == bytes.data() + bytes.size());
    Require(Encode(datagram) == bytes);
}

// One datagram's lines from a decoder that has taken others before it.
std::vector<std::string> Receive(MessageDecoder& decoder, const std::string& datagram)
{
    std::vector<std::string> lines;
    decoder.Feed(datagram.data(), static_cast<int>(datagram.size()), lines);
    Require(!decoder.Holding());
    Require(!decoder.Deadline());
    return lines;
}

std::vector<std::string> Alone(const std::string& datagram)
{
    if (datagram.empty())
        return {};
    return {datagram.substr(0, datagram.find('\0'))};
}

// The input cut into two datagrams of at most a message each, where its
// first byte says.
void CheckChatDatagrams(const Buffer& bytes)
{
    std::size_t cut = bytes.empty() ? 0 : bytes[0] % (bytes.size() + 1);
    std::string first(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    std::string second(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
    first.resize(std::min<std::size_t>(first.size(), MESSAGE_BUFFER_SIZE));
    second.resize(std::min<std::size_t>(second.size(), MESSAGE_BUFFER_SIZE));

    MessageDecoder decoder(false);
    Require(Receive(decoder, first) == Alone(first));
    Require(Receive(decoder, second) == Alone(second));
    std::vector<std::string> lines;
    decoder.Flush(lines);
    Require(lines.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Buffer bytes(data, data + size);
    CheckSecureDatagram(bytes);
    CheckChatDatagrams(bytes);
    return 0;
}
