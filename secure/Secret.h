// The secret two people share, and the key Noise's handshake takes from
// it: normalised, so that a code typed in lower case or without its dashes
// still matches; made up at random when the host has none; stretched with
// Argon2id into the PSK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Primitives.h"
#include "Wiped.h"

namespace secure {

// ASCII spaces and dashes removed, ASCII letters upper-cased; every other
// byte (UTF-8 included) kept as it is.
SecretText NormaliseSecret(std::string_view typed);

// A secret of GENERATED_BITS from the library's random source, in four
// groups of five characters of Crockford's base32: "7K2QD-M9XAT-4HW1C-ZR8PE".
constexpr int GENERATED_BITS = 100;
SecretText GenerateSecret();
// The text of a generated secret: the first GENERATED_BITS of bits, most
// significant first, five to a character.
using SecretBits = Wiped<(GENERATED_BITS + 7) / 8>;
SecretText EncodeSecret(const SecretBits& bits);

// What a secret may be once normalised: not empty, at most SECRET_MAX bytes.
constexpr std::size_t SECRET_MAX = 1024;
bool UsableSecret(const SecretText& normalised);

// A made code: 8 decimal digits, uniformly random, as two groups of four,
// "4821-7730".
SecretText MakeCode();
// The code a 32-bit draw gives, or false for a draw that is refused (so that
// every code is equally likely: 4 200 000 000 is a multiple of 10^8).
bool CodeFromDraw(std::uint32_t draw, SecretText& code);

struct Argon2Cost {
    unsigned long passes;
    unsigned long memoryKiB;
    unsigned long lanes;
};
// What the protocol asks: 3 passes over 64 MiB, one lane.
constexpr Argon2Cost PSK_COST = {3, 65536, 1};

// Argon2id, version 0x13. out's size is the tag length. The memory it takes
// is given back to the system before it returns.
bool Argon2id(Bytes password, Bytes salt, Bytes key, Bytes ad, const Argon2Cost& cost,
              std::span<std::uint8_t> out);

// The handshake's PSK from a normalised secret: Argon2id of its bytes, salt
// "chat-secure-v1" and two zero bytes, PSK_COST, 32 bytes. False for an
// empty secret, which is never used.
bool DerivePsk(const SecretText& normalised, Key& psk);

}  // namespace secure
