// The handshake's three messages and how both transports carry them, with
// the refusals, the cookie and "no such chat": defined here once, encoded
// and decoded here only.
//
//   M1  sid (16) || Ya (32)                 the client's CPace share
//   M2  sid (16) || Yb (32) || N1 (48)      the host's share and Noise's first
//   M3  sid (16) || N2 (48)                 Noise's answer
//
// TCP: frames of a 2-byte big-endian length and a body; M1's body has the
// version byte in front, and after the handshake each frame is a sealed
// transport message under the direction's implicit counter. UDP: a type
// byte, then a body.
//
// A transport plaintext is one chat message (text and NUL, at most
// PLAINTEXT_MAX bytes) or empty: a confirmation, never shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "CPace.h"
#include "Session.h"
#include "NoiseHandshake.h"
#include "Primitives.h"

namespace secure {

constexpr std::size_t SID_SIZE = 16;
constexpr std::size_t NOISE_MESSAGE_SIZE = HANDSHAKE_OVERHEAD;  // 48, empty payload
constexpr std::size_t M1_SIZE = SID_SIZE + POINT_SIZE;
constexpr std::size_t M2_SIZE = SID_SIZE + POINT_SIZE + NOISE_MESSAGE_SIZE;
constexpr std::size_t M3_SIZE = SID_SIZE + NOISE_MESSAGE_SIZE;
constexpr std::size_t COOKIE_SIZE = 16;

using Sid = std::array<std::uint8_t, SID_SIZE>;
using NoiseMessage = std::array<std::uint8_t, NOISE_MESSAGE_SIZE>;
using Cookie = std::array<std::uint8_t, COOKIE_SIZE>;

struct Message1 {
    Sid sid{};
    Point ya{};
    bool operator==(const Message1&) const = default;
};
struct Message2 {
    Sid sid{};
    Point yb{};
    NoiseMessage n1{};
    bool operator==(const Message2&) const = default;
};
struct Message3 {
    Sid sid{};
    NoiseMessage n2{};
    bool operator==(const Message3&) const = default;
};
// The UDP host's answer to an M1 without a cookie it takes: the attempt's
// sid, so that the client knows it for its own, and the cookie to send
// back with the M1.
struct CookieReply {
    Sid sid{};
    Cookie cookie{};
    bool operator==(const CookieReply&) const = default;
};

void Encode(const Message1& m, std::vector<std::uint8_t>& out);
void Encode(const Message2& m, std::vector<std::uint8_t>& out);
void Encode(const Message3& m, std::vector<std::uint8_t>& out);
// Each takes exactly its message's size.
std::optional<Message1> DecodeMessage1(Bytes bytes);
std::optional<Message2> DecodeMessage2(Bytes bytes);
std::optional<Message3> DecodeMessage3(Bytes bytes);

// --- TCP ---

constexpr std::size_t PLAINTEXT_MAX = 256;
constexpr std::size_t SEALED_MAX = PLAINTEXT_MAX + TAG_SIZE;
constexpr std::size_t FRAME_HEADER_SIZE = 2;
constexpr std::size_t FRAME_MAX = FRAME_HEADER_SIZE + SEALED_MAX;

// Appends one frame holding payload (at most SEALED_MAX bytes).
bool AppendFrame(Bytes payload, std::vector<std::uint8_t>& out);
// Seals plain with nonce and appends it as a frame.
bool SealFrame(Session& session, std::uint64_t nonce, Bytes plain, std::vector<std::uint8_t>& out);

// A frame's payload once the handshake is done: its plaintext, opened with
// nonce (the direction's next implicit counter). False when it does not
// authenticate or is longer than a chat message's.
bool OpenFrame(Session& session, std::uint64_t nonce, Bytes payload,
               std::vector<std::uint8_t>& plain);

enum class FrameResult {
    Frame,     // a whole frame is out
    NeedMore,  // what is fed so far ends inside a frame
    TooLong,   // a length no peer of ours sends: the stream is lost
};

// Cuts a byte stream, split anyhow, back into its frames.
class FrameDecoder {
public:
    // Takes bytes from the stream.
    void Feed(Bytes bytes);
    // The next whole frame's payload, if there is one.
    FrameResult Next(std::vector<std::uint8_t>& payload);
    void Reset() { buffered.clear(); }

private:
    std::vector<std::uint8_t> buffered;
};

constexpr std::uint8_t VERSION = 2;
constexpr std::size_t M1_FRAME_BODY = 1 + M1_SIZE;  // 49
constexpr std::size_t V1_FIRST_FRAME_BODY = 48;     // v1's message 1

enum class Refusal : std::uint8_t {
    Busy = 1,            // a chat is on
    NoMoreAttempts = 2,  // the secret is spent, or no attempt is free
    NotTaken = 3,        // another version, or not a secure client
};

// Whole frames, length and body, appended to out.
void AppendM1Frame(const Message1& m, std::vector<std::uint8_t>& out);
void AppendM2Frame(const Message2& m, std::vector<std::uint8_t>& out);
void AppendM3Frame(const Message3& m, std::vector<std::uint8_t>& out);
void AppendRefusalFrame(Refusal refusal, std::vector<std::uint8_t>& out);

// What the host makes of a connection's first frame body.
enum class FirstFrameKind {
    M1,            // 49 bytes starting with the version byte
    OtherVersion,  // v1's 48 bytes, or 49 not starting with it
    NotSecure,     // any other size
};
FirstFrameKind ClassifyFirstFrame(Bytes body);
std::optional<Message1> DecodeM1FrameBody(Bytes body);

// What the client makes of the host's answer to its M1.
struct HostAnswer {
    enum class Kind { M2, Refused, NotV2 } kind = Kind::NotV2;
    Message2 m2{};
    Refusal refusal = Refusal::NotTaken;
};
HostAnswer ClassifyHostAnswer(Bytes body);

// --- UDP ---

enum class DatagramKind : std::uint8_t {
    M1 = 0x21,
    M2 = 0x22,
    M3 = 0x23,
    Transport = 0x24,
    Cookie = 0x25,
    NoSuchChat = 0x26,
    // Added after 0.4.0, which drops both unseen: a peer of that version
    // still chats, and only what they add is missing.
    Ack = 0x27,     // host: the client's counters taken so far
    Resent = 0x28,  // client: a line again, in a later session, with where it first went
};

constexpr std::size_t UDP_M1_SIZE = 1 + M1_SIZE;                       // 49
constexpr std::size_t UDP_M1_COOKIE_SIZE = UDP_M1_SIZE + COOKIE_SIZE;  // 65
constexpr std::size_t UDP_COOKIE_SIZE = 1 + SID_SIZE + COOKIE_SIZE;    // 33
constexpr std::size_t UDP_M2_SIZE = 1 + M2_SIZE;                       // 97
constexpr std::size_t UDP_M3_SIZE = 1 + M3_SIZE;                       // 65
constexpr std::size_t UDP_COUNTER_SIZE = 8;
constexpr std::size_t UDP_TRANSPORT_MIN = 1 + UDP_COUNTER_SIZE + TAG_SIZE;    // 25
constexpr std::size_t UDP_TRANSPORT_MAX = UDP_TRANSPORT_MIN + PLAINTEXT_MAX;  // 281
// An acknowledgement's plaintext: one more than the highest counter of the
// client's the host has taken in this session, 0 when none yet.
constexpr std::size_t ACK_PLAIN_SIZE = 8;
constexpr std::size_t UDP_ACK_SIZE = UDP_TRANSPORT_MIN + ACK_PLAIN_SIZE;  // 33
// A resent line's plaintext: the sid of the session it first went in, its
// counter there, then the chat message.
constexpr std::size_t ORIGIN_SIZE = SID_SIZE + UDP_COUNTER_SIZE;
constexpr std::size_t UDP_RESENT_MIN = UDP_TRANSPORT_MIN + ORIGIN_SIZE + 1;              // 50
constexpr std::size_t UDP_RESENT_MAX = UDP_TRANSPORT_MIN + ORIGIN_SIZE + PLAINTEXT_MAX;  // 305
// The largest datagram either end takes.
constexpr std::size_t UDP_DATAGRAM_MAX = UDP_RESENT_MAX;

// One datagram as it came, its type and size checked; the body is left to
// the field that names it.
struct SecureDatagram {
    DatagramKind kind = DatagramKind::NoSuchChat;
    Message1 m1{};                 // M1
    std::optional<Cookie> cookie;  // M1, from its second send on
    CookieReply reply{};           // Cookie
    Message2 m2{};                 // M2
    Message3 m3{};                 // M3
    std::uint64_t counter = 0;     // Transport, Ack, Resent
    Bytes sealed;                  // Transport, Ack, Resent: into the datagram parsed
};

// Where a line first went: the session's sid and the line's counter there.
struct LineOrigin {
    Sid sid{};
    std::uint64_t counter = 0;
    bool operator==(const LineOrigin&) const = default;
};

// Type 0x24 has empty associated data, as 0.4.0 seals it; the types added
// since take their type byte as associated data, so that none of them opens
// as another type with the type byte changed on the way.
Bytes SealedAssociatedData(const DatagramKind& kind);

// Nothing for a datagram of another type, or a size its type never has.
std::optional<SecureDatagram> ParseSecureDatagram(Bytes bytes);
// Types 1, 2 and 3: what a peer of the first version sends.
bool IsFirstVersionDatagram(Bytes bytes);

void EncodeM1Datagram(const Message1& m, const Cookie* cookie, std::vector<std::uint8_t>& out);
void EncodeCookieDatagram(const CookieReply& reply, std::vector<std::uint8_t>& out);
void EncodeM2Datagram(const Message2& m, std::vector<std::uint8_t>& out);
void EncodeM3Datagram(const Message3& m, std::vector<std::uint8_t>& out);
void EncodeNoSuchChat(std::vector<std::uint8_t>& out);
// Type 0x24: the counter, then sealed (which the caller made with nonce
// counter).
void EncodeTransportDatagram(std::uint64_t counter, Bytes sealed, std::vector<std::uint8_t>& out);
// Types 0x24, 0x27 and 0x28 alike: the type, the counter, then sealed.
void EncodeSealedDatagram(DatagramKind kind, std::uint64_t counter, Bytes sealed,
                          std::vector<std::uint8_t>& out);

void EncodeAckPlain(std::uint64_t taken, std::vector<std::uint8_t>& out);
std::optional<std::uint64_t> DecodeAckPlain(Bytes plain);
void EncodeResentPlain(const LineOrigin& origin, Bytes line, std::vector<std::uint8_t>& out);
// The origin, and the chat message after it (into plain).
std::optional<LineOrigin> DecodeResentPlain(Bytes plain, Bytes& line);

}  // namespace secure
