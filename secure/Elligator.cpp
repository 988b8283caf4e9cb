#include "Elligator.h"

#include <gcrypt.h>

#include <array>

#include "Wiped.h"

namespace secure {

namespace {
constexpr unsigned long J = 486662;
constexpr unsigned long Z = 2;

// An mpi that is released, and its limbs wiped, when it goes.
class Number {
public:
    Number() : value(gcry_mpi_snew(256)) {}
    explicit Number(unsigned long small) : value(gcry_mpi_set_ui(nullptr, small)) {}
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
    ~Number() { gcry_mpi_release(value); }
    operator gcry_mpi_t() const { return value; }

private:
    gcry_mpi_t value;
};

// p = 2^255 - 19 and the public exponents p - 2 and (p - 1) / 2.
struct Field {
    Number p, pMinus2, halfPMinus1, minusJ, z, one;
    Field() : z(Z), one(1)
    {
        gcry_mpi_set_bit(p, 255);
        gcry_mpi_sub_ui(p, p, 19);
        gcry_mpi_sub_ui(pMinus2, p, 2);
        gcry_mpi_sub_ui(halfPMinus1, p, 1);
        gcry_mpi_rshift(halfPMinus1, halfPMinus1, 1);
        gcry_mpi_sub_ui(minusJ, p, J);
    }
};

bool FromLittleEndian(Number& out, std::span<const std::uint8_t, FIELD_SIZE> in)
{
    Wiped<FIELD_SIZE> big;
    for (std::size_t i = 0; i < FIELD_SIZE; ++i)
        big.data()[i] = in[FIELD_SIZE - 1 - i];
    gcry_mpi_t scanned = nullptr;
    if (gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, big.data(), big.size(), nullptr) != 0)
        return false;
    gcry_mpi_set(out, scanned);
    gcry_mpi_release(scanned);
    return true;
}

// Always 32 bytes, leading zeros kept, so that what follows handles every
// value alike.
bool ToLittleEndian(Wiped<FIELD_SIZE>& out, gcry_mpi_t in)
{
    Wiped<FIELD_SIZE> big;
    std::size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, big.data(), big.size(), &written, in) != 0 ||
        written > FIELD_SIZE)
        return false;
    // The library writes only the bytes the number has, most significant
    // first: they end the big-endian form, zeros before them.
    for (std::size_t i = 0; i < FIELD_SIZE; ++i)
        out.data()[i] = i < written ? big.data()[written - 1 - i] : 0;
    return true;
}

// 0xff when the little-endian number is 0 or 1, else 0.
std::uint8_t ZeroOrOneMask(const Wiped<FIELD_SIZE>& value)
{
    unsigned rest = value.data()[0] & 0xfeu;
    for (std::size_t i = 1; i < FIELD_SIZE; ++i)
        rest |= value.data()[i];
    return static_cast<std::uint8_t>(((rest - 1u) >> 8) & 0xffu);
}
}  // namespace

bool MapToCurve25519(std::span<const std::uint8_t, FIELD_SIZE> field,
                     std::span<std::uint8_t, FIELD_SIZE> out)
{
    static const Field F;
    Number u, t, x1, gx1, x2, euler;
    if (!FromLittleEndian(u, field))
        return false;
    gcry_mpi_mod(u, u, F.p);

    // x1 = -J / (1 + Z u^2); the denominator is never 0 mod p, as -1/2 is
    // not a square.
    gcry_mpi_mulm(t, u, u, F.p);
    gcry_mpi_mulm(t, t, F.z, F.p);
    gcry_mpi_addm(t, t, F.one, F.p);
    gcry_mpi_powm(t, t, F.pMinus2, F.p);
    gcry_mpi_mulm(x1, F.minusJ, t, F.p);

    // gx1 = x1^3 + J x1^2 + x1 = x1 (x1 (x1 + J) + 1)
    Number j(J);
    gcry_mpi_addm(gx1, x1, j, F.p);
    gcry_mpi_mulm(gx1, gx1, x1, F.p);
    gcry_mpi_addm(gx1, gx1, F.one, F.p);
    gcry_mpi_mulm(gx1, gx1, x1, F.p);

    // x2 = -x1 - J
    gcry_mpi_subm(x2, F.minusJ, x1, F.p);

    // Euler's criterion: 0 or 1 for a square, p - 1 otherwise.
    gcry_mpi_powm(euler, gx1, F.halfPMinus1, F.p);

    Wiped<FIELD_SIZE> a, b, e;
    if (!ToLittleEndian(a, x1) || !ToLittleEndian(b, x2) || !ToLittleEndian(e, euler))
        return false;
    std::uint8_t square = ZeroOrOneMask(e);
    for (std::size_t i = 0; i < FIELD_SIZE; ++i)
        out[i] = static_cast<std::uint8_t>(b.data()[i] ^ (square & (a.data()[i] ^ b.data()[i])));
    return true;
}

}  // namespace secure
