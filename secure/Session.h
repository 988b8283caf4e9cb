// A secure chat's two directions once the handshake is done: each a
// ChaCha20-Poly1305 key, used with the nonce the caller gives, Noise's
// implicit counter over a stream or the counter a datagram carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "NoiseHandshake.h"
#include "Primitives.h"

namespace secure {

// Noise keeps the largest nonce back.
constexpr std::uint64_t NONCE_MAX = UINT64_MAX - 1;

class Session {
public:
    Session() = default;
    // initiator: whether this end sent the handshake's first message.
    bool Start(const SplitKeys& keys, bool initiator);

    // Chat messages have empty associated data; a UDP datagram of a type
    // added since has its type byte (Messages.h). out holds
    // plain.size() + TAG_SIZE bytes.
    bool Encrypt(std::uint64_t nonce, Bytes plain, std::span<std::uint8_t> out, Bytes ad = Bytes());
    // out holds sealed.size() - TAG_SIZE bytes; false when the tag does not
    // authenticate (or the message is shorter than a tag).
    bool Decrypt(std::uint64_t nonce, Bytes sealed, std::span<std::uint8_t> out,
                 Bytes ad = Bytes());

private:
    Aead send;
    Aead receive;
};

}  // namespace secure
