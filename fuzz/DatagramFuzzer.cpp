// Gives the two datagram readers what a stranger could send before any
// handshake, and checks that a datagram is taken whole or refused:
// - secure datagrams: the parser takes exactly those of a known type with a
//   size that type has (a handshake message, a cookie, a counter and a
//   sealed chat message, acknowledgement or resent line, or no such chat),
//   and what it takes, encoded
//   again, is the datagram byte for byte;
// - chat messages: a datagram is one line by itself, its text up to the
//   first NUL; nothing of it is held for, or shows in, the next one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fuzzing.h"
#include "Message.h"
#include "Messages.h"

namespace {

using Buffer = std::vector<std::uint8_t>;
using secure::DatagramKind;

// Whether the layout admits the datagram: a type byte of the second
// version's, then a body of a size that type has.
bool Admissible(const Buffer& bytes)
{
    if (bytes.empty())
        return false;
    std::size_t size = bytes.size();
    switch (static_cast<DatagramKind>(bytes[0])) {
        case DatagramKind::M1:
            return size == secure::UDP_M1_SIZE || size == secure::UDP_M1_COOKIE_SIZE;
        case DatagramKind::Cookie: return size == secure::UDP_COOKIE_SIZE;
        case DatagramKind::M2: return size == secure::UDP_M2_SIZE;
        case DatagramKind::M3: return size == secure::UDP_M3_SIZE;
        case DatagramKind::Transport:
            return size >= secure::UDP_TRANSPORT_MIN && size <= secure::UDP_TRANSPORT_MAX;
        case DatagramKind::NoSuchChat: return size == 1;
        case DatagramKind::Ack: return size == secure::UDP_ACK_SIZE;
        case DatagramKind::Resent:
            return size >= secure::UDP_RESENT_MIN && size <= secure::UDP_RESENT_MAX;
    }
    return false;
}

Buffer Encode(const secure::SecureDatagram& datagram)
{
    Buffer out;
    switch (datagram.kind) {
        case DatagramKind::M1:
            secure::EncodeM1Datagram(datagram.m1, datagram.cookie ? &*datagram.cookie : nullptr,
                                     out);
            break;
        case DatagramKind::Cookie: secure::EncodeCookieDatagram(datagram.reply, out); break;
        case DatagramKind::M2: secure::EncodeM2Datagram(datagram.m2, out); break;
        case DatagramKind::M3: secure::EncodeM3Datagram(datagram.m3, out); break;
        case DatagramKind::Transport:
            secure::EncodeTransportDatagram(datagram.counter, datagram.sealed, out);
            break;
        case DatagramKind::NoSuchChat: secure::EncodeNoSuchChat(out); break;
        case DatagramKind::Ack:
        case DatagramKind::Resent:
            secure::EncodeSealedDatagram(datagram.kind, datagram.counter, datagram.sealed, out);
            break;
    }
    return out;
}

void CheckSecureDatagram(const Buffer& bytes)
{
    std::optional<secure::SecureDatagram> datagram = secure::ParseSecureDatagram(bytes);
    Require(datagram.has_value() == Admissible(bytes));
    if (!datagram)
        return;
    if (datagram->kind == DatagramKind::Transport || datagram->kind == DatagramKind::Ack ||
        datagram->kind == DatagramKind::Resent) {
        // The sealed message is the datagram's own tail, not a copy that
        // could differ.
        Require(datagram->sealed.data() + datagram->sealed.size() == bytes.data() + bytes.size());
    }
    Require(Encode(*datagram) == bytes);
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
