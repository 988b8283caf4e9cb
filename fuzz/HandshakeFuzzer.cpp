// Parses arbitrary bytes as each of the handshake's messages, frames and
// datagrams: nothing crashes, and whatever parses encodes back to the same
// bytes, so that no two inputs parse alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Messages.h"

namespace {

using Buffer = std::vector<std::uint8_t>;

void Same(const Buffer& encoded, secure::Bytes input)
{
    if (!std::equal(encoded.begin(), encoded.end(), input.begin(), input.end()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    secure::Bytes input(data, size);
    Buffer out;
    if (auto m1 = secure::DecodeMessage1(input)) {
        secure::Encode(*m1, out);
        Same(out, input);
    }
    if (auto m2 = secure::DecodeMessage2(input)) {
        out.clear();
        secure::Encode(*m2, out);
        Same(out, input);
    }
    if (auto m3 = secure::DecodeMessage3(input)) {
        out.clear();
        secure::Encode(*m3, out);
        Same(out, input);
    }
    if (auto m1 = secure::DecodeM1FrameBody(input)) {
        out.clear();
        secure::AppendM1Frame(*m1, out);
        Same(Buffer(out.begin() + 2, out.end()), input);
    }
    secure::HostAnswer answer = secure::ClassifyHostAnswer(input);
    if (answer.kind == secure::HostAnswer::Kind::M2 && size != secure::M2_SIZE)
        std::abort();
    if (auto d = secure::ParseSecureDatagram(input)) {
        out.clear();
        switch (d->kind) {
            case secure::DatagramKind::M1:
                secure::EncodeM1Datagram(d->m1, d->cookie ? &*d->cookie : nullptr, out);
                break;
            case secure::DatagramKind::Cookie: secure::EncodeCookieDatagram(d->reply, out); break;
            case secure::DatagramKind::M2: secure::EncodeM2Datagram(d->m2, out); break;
            case secure::DatagramKind::M3: secure::EncodeM3Datagram(d->m3, out); break;
            case secure::DatagramKind::Transport:
                secure::EncodeTransportDatagram(d->counter, d->sealed, out);
                break;
            case secure::DatagramKind::NoSuchChat: secure::EncodeNoSuchChat(out); break;
            case secure::DatagramKind::Ack:
            case secure::DatagramKind::Resent:
                secure::EncodeSealedDatagram(d->kind, d->counter, d->sealed, out);
                break;
        }
        Same(out, input);
    }
    return 0;
}
