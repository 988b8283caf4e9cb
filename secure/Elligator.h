// RFC 9380's map_to_curve_elligator2 for Curve25519 (J = 486662, K = 1,
// Z = 2), giving the u-coordinate only. Written on libgcrypt's gcry_mpi
// without a branch or a table index on the value: the inverse and the
// square test are exponentiations by public constants, and the choice
// between the two candidates is a byte mask over their encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace secure {

constexpr std::size_t FIELD_SIZE = 32;

// field: a little-endian number, taken mod 2^255 - 19 (all 256 bits are
// read; the caller clears the top one where its protocol says so). out:
// the mapped point's u-coordinate, 32 bytes little-endian. False only when
// the library fails.
bool MapToCurve25519(std::span<const std::uint8_t, FIELD_SIZE> field,
                     std::span<std::uint8_t, FIELD_SIZE> out);

}  // namespace secure
