/*
 * Turns handshake messages, TCP frames and UDP datagrams into bytes and back. One field list per
 * message drives both directions, so encoding and decoding cannot disagree on order or size, and
 * the transports add only a length or a type byte around it. Encoders append to the caller's
 * vector; decoders check the size first, as the helpers that copy fields out check nothing.
 * FrameDecoder alone keeps state between calls: Feed adds to its buffer, Next cuts frames off the
 * front. Sealing and opening use the caller's Session and nonce; no counter is kept here.
 */
#include "Messages.h"

#include <algorithm>
#include <tuple>
#include <type_traits>

namespace secure {

namespace {
template <std::size_t N>
void Put(const std::array<std::uint8_t, N>& field, std::vector<std::uint8_t>& out)
{
    out.insert(out.end(), field.begin(), field.end());
}

// Moves the caller's view past the N bytes it copies, so that calls in a row read fields in a row.
// At least N bytes must be left: neither the copy nor subspan checks.
template <std::size_t N>
void Take(Bytes& bytes, std::array<std::uint8_t, N>& field)
{
    std::copy_n(bytes.begin(), N, field.begin());
    bytes = bytes.subspan(N);
}

// Each handshake message's layout, and the cookie's, written once: its fields in the order
// they travel. Encoding walks it over the message given, decoding over a
// new one.
template <class M>
constexpr auto Fields(M& m)
{
    using Message = std::remove_const_t<M>;
    // Encoding passes a const message, and is_same would count const M as another type, hence
    // Message. The tie holds references into m, so it must not outlive it.
    if constexpr (std::is_same_v<Message, Message1>)
        return std::tie(m.sid, m.ya);
    else if constexpr (std::is_same_v<Message, Message2>)
        return std::tie(m.sid, m.yb, m.n1);
    else if constexpr (std::is_same_v<Message, CookieReply>)
        return std::tie(m.sid, m.cookie);
    else {
        // A message type without a branch of its own stops the build here instead of being laid
        // out as a Message3.
        static_assert(std::is_same_v<Message, Message3>);
        return std::tie(m.sid, m.n2);
    }
}

// Adds up the field sizes at compile time: for Message2, 16 + 32 + 48 = 96.
template <class M>
constexpr std::size_t SizeOf()
{
    M m{};
    return std::apply([](const auto&... field) { return (field.size() + ...); }, Fields(m));
}

// The parsers check sizes against these constants and then dereference the decoded message
// unchecked, so the constants must agree with the field lists.
static_assert(SizeOf<Message1>() == M1_SIZE);
static_assert(SizeOf<Message2>() == M2_SIZE);
static_assert(SizeOf<Message3>() == M3_SIZE);
static_assert(1 + SizeOf<CookieReply>() == UDP_COOKIE_SIZE);

template <class M>
void PutFields(const M& m, std::vector<std::uint8_t>& out)
{
    // A fold over the comma runs left to right, which is what puts the fields out in order.
    std::apply([&](const auto&... field) { (Put(field, out), ...); }, Fields(m));
}

// Exactly the message's size, or nothing.
template <class M>
std::optional<M> TakeFields(Bytes bytes)
{
    if (bytes.size() != SizeOf<M>())
        return std::nullopt;
    M m;
    // Each Take advances the local bytes, so the next field starts where the last one ended.
    std::apply([&](auto&... field) { (Take(bytes, field), ...); }, Fields(m));
    return m;
}

// High byte first: 272 goes out as 01 10. Bits above the low 16 would be lost, so callers pass a
// fixed size or one capped by SEALED_MAX.
void PutLength(std::size_t length, std::vector<std::uint8_t>& out)
{
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
}
}  // namespace

void Encode(const Message1& m, std::vector<std::uint8_t>& out)
{
    PutFields(m, out);
}

void Encode(const Message2& m, std::vector<std::uint8_t>& out)
{
    PutFields(m, out);
}

void Encode(const Message3& m, std::vector<std::uint8_t>& out)
{
    PutFields(m, out);
}

std::optional<Message1> DecodeMessage1(Bytes bytes)
{
    return TakeFields<Message1>(bytes);
}

std::optional<Message2> DecodeMessage2(Bytes bytes)
{
    return TakeFields<Message2>(bytes);
}

std::optional<Message3> DecodeMessage3(Bytes bytes)
{
    return TakeFields<Message3>(bytes);
}

bool AppendFrame(Bytes payload, std::vector<std::uint8_t>& out)
{
    // Checked before anything is written, so a refused payload leaves out as it was.
    if (payload.size() > SEALED_MAX)
        return false;
    PutLength(payload.size(), out);
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

// Encrypts straight into the room made behind the header: 5 bytes of plaintext give a length of 21
// and 23 bytes appended. plain must not point into out, which may reallocate. The nonce is not
// advanced here; that is the caller's to do.
bool SealFrame(Session& session, std::uint64_t nonce, Bytes plain, std::vector<std::uint8_t>& out)
{
    if (plain.size() > PLAINTEXT_MAX)
        return false;
    std::size_t start = out.size();
    std::size_t sealed = plain.size() + TAG_SIZE;
    PutLength(sealed, out);
    out.resize(start + FRAME_HEADER_SIZE + sealed);
    if (!session.Encrypt(nonce, plain, {out.data() + start + FRAME_HEADER_SIZE, sealed})) {
        // Takes the length back off too, or the peer would wait for a body that never comes.
        out.resize(start);
        return false;
    }
    return true;
}

bool OpenFrame(Session& session, std::uint64_t nonce, Bytes payload,
               std::vector<std::uint8_t>& plain)
{
    plain.clear();
    // Without the lower bound the subtraction below would wrap. A payload of just the tag is
    // allowed and opens to an empty plaintext.
    if (payload.size() < TAG_SIZE || payload.size() > SEALED_MAX)
        return false;
    plain.resize(payload.size() - TAG_SIZE);
    if (!session.Decrypt(nonce, payload, plain)) {
        // Leaves the caller no bytes that did not authenticate.
        plain.clear();
        return false;
    }
    return true;
}

void FrameDecoder::Feed(Bytes bytes)
{
    buffered.insert(buffered.end(), bytes.begin(), bytes.end());
}

// Gives one frame a call, so call it again until it returns something other than Frame. A zero
// length is a whole frame with an empty payload.
FrameResult FrameDecoder::Next(std::vector<std::uint8_t>& payload)
{
    payload.clear();
    if (buffered.size() < FRAME_HEADER_SIZE)
        return FrameResult::NeedMore;
    std::size_t length = std::size_t{buffered[0]} << 8 | buffered[1];
    // Judged from the header alone, without waiting for the body. The bytes stay buffered, so
    // later calls answer TooLong again until Reset.
    if (length > SEALED_MAX)
        return FrameResult::TooLong;
    if (buffered.size() < FRAME_HEADER_SIZE + length)
        return FrameResult::NeedMore;
    auto begin = buffered.begin() + FRAME_HEADER_SIZE;
    payload.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
    // Comes after the copy, as erasing invalidates begin. What follows the frame moves to the
    // front, where the next header is read.
    buffered.erase(buffered.begin(), begin + static_cast<std::ptrdiff_t>(length));
    return FrameResult::Frame;
}

void AppendM1Frame(const Message1& m, std::vector<std::uint8_t>& out)
{
    // The length counts the version byte: 00 31, then 02, then the message's 48 bytes.
    PutLength(M1_FRAME_BODY, out);
    out.push_back(VERSION);
    Encode(m, out);
}

void AppendM2Frame(const Message2& m, std::vector<std::uint8_t>& out)
{
    PutLength(M2_SIZE, out);
    Encode(m, out);
}

void AppendM3Frame(const Message3& m, std::vector<std::uint8_t>& out)
{
    PutLength(M3_SIZE, out);
    Encode(m, out);
}

void AppendRefusalFrame(Refusal refusal, std::vector<std::uint8_t>& out)
{
    PutLength(1, out);
    out.push_back(static_cast<std::uint8_t>(refusal));
}

FirstFrameKind ClassifyFirstFrame(Bytes body)
{
    // The size is tested first, so body[0] is read only when there is one; an empty body ends up
    // as NotSecure.
    if (body.size() == M1_FRAME_BODY)
        return body[0] == VERSION ? FirstFrameKind::M1 : FirstFrameKind::OtherVersion;
    if (body.size() == V1_FIRST_FRAME_BODY)
        return FirstFrameKind::OtherVersion;
    return FirstFrameKind::NotSecure;
}

std::optional<Message1> DecodeM1FrameBody(Bytes body)
{
    if (ClassifyFirstFrame(body) != FirstFrameKind::M1)
        return std::nullopt;
    // Exactly M1_SIZE bytes are left once the version byte is off.
    return DecodeMessage1(body.subspan(1));
}

// The two accepted sizes, 96 bytes and 1, cannot be confused. Anything else, a single byte of 0 or
// 4 included, keeps the default NotV2.
HostAnswer ClassifyHostAnswer(Bytes body)
{
    HostAnswer answer;
    if (auto m2 = DecodeMessage2(body)) {
        answer.kind = HostAnswer::Kind::M2;
        answer.m2 = *m2;
    } else if (body.size() == 1 && body[0] >= 1 && body[0] <= 3) {
        answer.kind = HostAnswer::Kind::Refused;
        answer.refusal = static_cast<Refusal>(body[0]);
    }
    return answer;
}

namespace {
// Big-endian, and needs at least 8 bytes. Unlike Take it gets the view by value, so the caller
// must step past the counter itself.
std::uint64_t TakeCounter(Bytes bytes)
{
    std::uint64_t counter = 0;
    for (std::size_t i = 0; i < UDP_COUNTER_SIZE; ++i)
        counter = counter << 8 | bytes[i];
    return counter;
}

void PutCounter(std::uint64_t counter, std::vector<std::uint8_t>& out)
{
    // shift is signed so that the loop can end at -8. A counter of 258 gives six zero bytes, then
    // 01 02.
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(counter >> shift));
}

// The counter travels in the clear, so it is only a claim until sealed opens with it as the nonce.
// sealed is a view: the datagram's buffer must outlive its use.
SecureDatagram TakeSealed(Bytes body, SecureDatagram& d)
{
    d.counter = TakeCounter(body);
    d.sealed = body.subspan(UDP_COUNTER_SIZE);
    return d;
}

// Each the one byte of its type, for the associated data.
constexpr std::uint8_t ACK_TYPE = static_cast<std::uint8_t>(DatagramKind::Ack);
constexpr std::uint8_t RESENT_TYPE = static_cast<std::uint8_t>(DatagramKind::Resent);
}  // namespace

// The views point at constants with static storage, so they stay valid after the return. Sealing
// and opening must use the same bytes, or the tag fails.
Bytes SealedAssociatedData(const DatagramKind& kind)
{
    switch (kind) {
        case DatagramKind::Ack: return Bytes(&ACK_TYPE, 1);
        case DatagramKind::Resent: return Bytes(&RESENT_TYPE, 1);
        default: return Bytes();
    }
}

std::optional<SecureDatagram> ParseSecureDatagram(Bytes bytes)
{
    if (bytes.empty())
        return std::nullopt;
    SecureDatagram d;
    // Any byte may be cast, as the enum's underlying type is fixed; one that names no kind matches
    // no case and reaches the last return.
    d.kind = static_cast<DatagramKind>(bytes[0]);
    Bytes body = bytes.subspan(1);
    switch (d.kind) {
        case DatagramKind::M1:
            if (bytes.size() != UDP_M1_SIZE && bytes.size() != UDP_M1_COOKIE_SIZE)
                return std::nullopt;
            // The size check above guarantees a value here, as in the M2, M3 and cookie cases
            // below.
            d.m1 = *DecodeMessage1(body.first(M1_SIZE));
            if (bytes.size() == UDP_M1_COOKIE_SIZE) {
                // 65 - 1 - 48 leaves exactly the cookie's 16 bytes.
                Bytes rest = body.subspan(M1_SIZE);
                d.cookie.emplace();
                Take(rest, *d.cookie);
            }
            return d;
        case DatagramKind::Cookie:
            if (bytes.size() != UDP_COOKIE_SIZE)
                return std::nullopt;
            d.reply = *TakeFields<CookieReply>(body);
            return d;
        case DatagramKind::M2:
            if (bytes.size() != UDP_M2_SIZE)
                return std::nullopt;
            d.m2 = *DecodeMessage2(body);
            return d;
        case DatagramKind::M3:
            if (bytes.size() != UDP_M3_SIZE)
                return std::nullopt;
            d.m3 = *DecodeMessage3(body);
            return d;
        case DatagramKind::Transport:
            if (bytes.size() < UDP_TRANSPORT_MIN || bytes.size() > UDP_TRANSPORT_MAX)
                return std::nullopt;
            return TakeSealed(body, d);
        case DatagramKind::Ack:
            if (bytes.size() != UDP_ACK_SIZE)
                return std::nullopt;
            return TakeSealed(body, d);
        case DatagramKind::Resent:
            if (bytes.size() < UDP_RESENT_MIN || bytes.size() > UDP_RESENT_MAX)
                return std::nullopt;
            return TakeSealed(body, d);
        case DatagramKind::NoSuchChat:
            if (bytes.size() != 1)
                return std::nullopt;
            return d;
    }
    return std::nullopt;
}

bool IsFirstVersionDatagram(Bytes bytes)
{
    // Looks at the type byte only, whatever the datagram's size.
    return !bytes.empty() && bytes[0] >= 1 && bytes[0] <= 3;
}

// A null cookie gives the 49-byte form, any other the 65-byte one; ParseSecureDatagram tells them
// apart by size.
void EncodeM1Datagram(const Message1& m, const Cookie* cookie, std::vector<std::uint8_t>& out)
{
    out.push_back(static_cast<std::uint8_t>(DatagramKind::M1));
    Encode(m, out);
    if (cookie != nullptr)
        Put(*cookie, out);
}

void EncodeCookieDatagram(const CookieReply& reply, std::vector<std::uint8_t>& out)
{
    out.push_back(static_cast<std::uint8_t>(DatagramKind::Cookie));
    PutFields(reply, out);
}

void EncodeM2Datagram(const Message2& m, std::vector<std::uint8_t>& out)
{
    out.push_back(static_cast<std::uint8_t>(DatagramKind::M2));
    Encode(m, out);
}

void EncodeM3Datagram(const Message3& m, std::vector<std::uint8_t>& out)
{
    out.push_back(static_cast<std::uint8_t>(DatagramKind::M3));
    Encode(m, out);
}

void EncodeNoSuchChat(std::vector<std::uint8_t>& out)
{
    out.push_back(static_cast<std::uint8_t>(DatagramKind::NoSuchChat));
}

void EncodeTransportDatagram(std::uint64_t counter, Bytes sealed, std::vector<std::uint8_t>& out)
{
    EncodeSealedDatagram(DatagramKind::Transport, counter, sealed, out);
}

// Does not check sealed's size: outside its type's bounds, ParseSecureDatagram returns nothing for
// the result.
void EncodeSealedDatagram(DatagramKind kind, std::uint64_t counter, Bytes sealed,
                          std::vector<std::uint8_t>& out)
{
    out.push_back(static_cast<std::uint8_t>(kind));
    PutCounter(counter, out);
    out.insert(out.end(), sealed.begin(), sealed.end());
}

void EncodeAckPlain(std::uint64_t taken, std::vector<std::uint8_t>& out)
{
    PutCounter(taken, out);
}

std::optional<std::uint64_t> DecodeAckPlain(Bytes plain)
{
    // The exact size is also what lets TakeCounter read its 8 bytes unchecked.
    if (plain.size() != ACK_PLAIN_SIZE)
        return std::nullopt;
    return TakeCounter(plain);
}

void EncodeResentPlain(const LineOrigin& origin, Bytes line, std::vector<std::uint8_t>& out)
{
    Put(origin.sid, out);
    PutCounter(origin.counter, out);
    out.insert(out.end(), line.begin(), line.end());
}

std::optional<LineOrigin> DecodeResentPlain(Bytes plain, Bytes& line)
{
    // With an origin of 24 bytes, 25 to 280 are taken: the line must have at least one byte. On
    // refusal, line is left untouched.
    if (plain.size() <= ORIGIN_SIZE || plain.size() > ORIGIN_SIZE + PLAINTEXT_MAX)
        return std::nullopt;
    LineOrigin origin;
    Bytes rest = plain;
    Take(rest, origin.sid);
    origin.counter = TakeCounter(rest);
    // rest still starts at the counter, which TakeCounter did not step past. line is a view into
    // plain, not a copy.
    line = rest.subspan(UDP_COUNTER_SIZE);
    return origin;
}

}  // namespace secure
