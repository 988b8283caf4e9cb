// The secret two people share: normalised, so that a code typed with a
// space or without its dash, or a chosen secret in another case, still
// matches; made up at random, as a code of eight digits, when the host has
// none.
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

// What a secret may be once normalised: at least SECRET_MIN bytes, at most
// SECRET_MAX. Eight is a made code's length, so a code typed with a digit
// missing is refused before it costs the host an attempt, and a chosen
// secret is no easier to guess than a code.
constexpr std::size_t SECRET_MIN = 8;
constexpr std::size_t SECRET_MAX = 1024;
bool LongEnough(const SecretText& normalised);
bool UsableSecret(const SecretText& normalised);

// A made code: 8 decimal digits, uniformly random, as two groups of four,
// "4821-7730".
SecretText MakeCode();
// The code a 32-bit draw gives, or false for a draw that is refused (so that
// every code is equally likely: 4 200 000 000 is a multiple of 10^8).
bool CodeFromDraw(std::uint32_t draw, SecretText& code);

}  // namespace secure
