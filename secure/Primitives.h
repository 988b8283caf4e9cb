// The primitives Noise's cipher suite names, each one call into libgcrypt:
// X25519, ChaCha20-Poly1305, BLAKE2b-512 and its HMAC, and the random
// source. Nothing here is the protocol; that lives in NoiseHandshake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "Wiped.h"

struct gcry_cipher_handle;  // libgcrypt's, kept out of this header

namespace secure {

constexpr std::size_t DH_SIZE = 32;
constexpr std::size_t HASH_SIZE = 64;
constexpr std::size_t TAG_SIZE = 16;

using Bytes = std::span<const std::uint8_t>;
using Hash = Wiped<HASH_SIZE>;

void RandomBytes(std::span<std::uint8_t> out);

// X25519 of a private key with a peer's public key, or with the base point
// when peer is empty. False for a public key the curve refuses, or a
// result of all zeros (a point of small order).
bool X25519(std::span<std::uint8_t, DH_SIZE> out, std::span<const std::uint8_t, DH_SIZE> secret,
            Bytes peer = {});

// BLAKE2b-512 of the parts, one after the other.
void Blake2b(Hash& out, std::initializer_list<Bytes> parts);
// HMAC-BLAKE2b-512 (block length 128) keyed with key, of the parts.
bool HmacBlake2b(Hash& out, Bytes key, std::initializer_list<Bytes> parts);

// HMAC-SHA-512 keyed with key, of the parts.
bool HmacSha512(Hash& out, Bytes key, std::initializer_list<Bytes> parts);

// ChaCha20-Poly1305 under one key; the nonce is Noise's: four zero bytes,
// then the 64-bit counter little-endian.
class Aead {
public:
    Aead() = default;
    Aead(const Aead&) = delete;
    Aead& operator=(const Aead&) = delete;
    Aead(Aead&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
    Aead& operator=(Aead&& other) noexcept;
    ~Aead();

    bool SetKey(const Key& key);
    // out holds plain.size() + TAG_SIZE bytes: the ciphertext, then the tag.
    bool Seal(std::uint64_t nonce, Bytes ad, Bytes plain, std::span<std::uint8_t> out);
    // out holds sealed.size() - TAG_SIZE bytes. False (and out wiped) when
    // the tag does not authenticate.
    bool Open(std::uint64_t nonce, Bytes ad, Bytes sealed, std::span<std::uint8_t> out);

private:
    bool Begin(std::uint64_t nonce, Bytes ad);

    ::gcry_cipher_handle* handle = nullptr;
};

}  // namespace secure
