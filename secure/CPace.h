// CPace, suite CPACE-X25519-SHA512, in its initiator-responder form: the
// generator from the password-related string, the shares, the shared point
// K and the intermediate session key ISK. Each party's scalar is its own
// business; these are the computations both sides make alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Elligator.h"
#include "Primitives.h"
#include "Wiped.h"

namespace secure {

constexpr std::size_t POINT_SIZE = 32;
constexpr std::size_t ISK_SIZE = 64;
using Point = std::array<std::uint8_t, POINT_SIZE>;
using Scalar = Wiped<POINT_SIZE>;
using Isk = Wiped<ISK_SIZE>;

// LEB128 length, then the bytes.
void PrependLength(Bytes bytes, std::vector<std::uint8_t>& out);

// The generator's input string: lv_cat("CPace255", prs, zero padding, ci,
// sid), padded so that prs ends within SHA-512's first block.
std::vector<std::uint8_t> GeneratorString(Bytes prs, Bytes ci, Bytes sid);

// g: SHA-512 of the generator string, its first 32 bytes with the top bit
// cleared, mapped to the curve. Its bytes depend on the secret: the caller
// wipes it.
bool Generator(Wiped<POINT_SIZE>& g, Bytes prs, Bytes ci, Bytes sid);

// X25519(y, g). False when the library fails or the result is all zeros.
bool Share(Point& share, const Scalar& y, const Wiped<POINT_SIZE>& g);

// K = X25519(y, theirs). False when K is the neutral element (all zeros):
// theirs was a point of low order, and the party aborts.
bool SharedPoint(Wiped<POINT_SIZE>& k, const Scalar& y, const Point& theirs);

// SHA-512(lv_cat("CPace255_ISK", sid, K) || lv_cat(Ya, ADa) || lv_cat(Yb, ADb)).
void IntermediateKey(Isk& isk, Bytes sid, const Wiped<POINT_SIZE>& k, const Point& ya, Bytes ada,
                     const Point& yb, Bytes adb);

// Whether a share is one of the u-coordinates whose X25519 is always the
// neutral element (bit 255 ignored, as X25519 ignores it): a cheap
// refusal before any curve arithmetic. The K test stays in any case.
bool IsLowOrderShare(const Point& share);

}  // namespace secure
