// How "chat secure v1" puts its messages on the wire, both transports in
// one place.
//
// TCP: every handshake and transport message is a frame, a 2-byte
// big-endian length and then that many bytes; transport nonces are the
// implicit counters 0, 1, 2... of each direction.
// UDP: a datagram is a type byte and a body: 1 message 1, 2 message 2,
// 3 an 8-byte big-endian counter n and the ciphertext sealed with nonce n.
//
// A transport plaintext is one chat message (text and NUL, at most
// PLAINTEXT_MAX bytes) or empty: a confirmation, never shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Handshake.h"
#include "Primitives.h"
#include "ReplayWindow.h"
#include "Session.h"

namespace secure {

constexpr std::size_t PLAINTEXT_MAX = 256;
constexpr std::size_t SEALED_MAX = PLAINTEXT_MAX + TAG_SIZE;
constexpr std::size_t FRAME_HEADER_SIZE = 2;
constexpr std::size_t FRAME_MAX = FRAME_HEADER_SIZE + SEALED_MAX;
constexpr std::size_t COUNTER_SIZE = 8;
constexpr std::size_t DATAGRAM_MAX = 1 + COUNTER_SIZE + SEALED_MAX;

// --- TCP ---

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

private:
    std::vector<std::uint8_t> buffered;
};

// --- UDP ---

enum class DatagramType : std::uint8_t {
    Message1 = 1,
    Message2 = 2,
    Transport = 3,
};

struct Datagram {
    DatagramType type = DatagramType::Transport;
    std::uint64_t counter = 0;  // type 3 only
    Bytes body;                 // the handshake message, or the ciphertext
};

// False for a datagram of no known type or of a size its type never has.
bool ParseDatagram(Bytes bytes, Datagram& out);
void EncodeHandshakeDatagram(DatagramType type, const HandshakeMessage& message,
                             std::vector<std::uint8_t>& out);
// A type 3 datagram: counter, then plain sealed with nonce counter.
bool SealDatagram(Session& session, std::uint64_t counter, Bytes plain,
                  std::vector<std::uint8_t>& out);
// A parsed type 3 datagram's plaintext: false when its counter is refused by
// window or it does not authenticate. Only an authentic datagram marks its
// counter seen.
bool OpenDatagram(Session& session, ReplayWindow& window, const Datagram& datagram,
                  std::vector<std::uint8_t>& plain);

}  // namespace secure
