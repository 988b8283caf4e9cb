#include "CPace.h"

#include <gcrypt.h>

#include <algorithm>
#include <string_view>

namespace secure {

namespace {
constexpr std::string_view DSI = "CPace255";
constexpr std::string_view ISK_DSI = "CPace255_ISK";
constexpr std::size_t SHA512_BLOCK = 128;

Bytes Text(std::string_view text)
{
    return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::size_t LengthOfLength(std::size_t length)
{
    std::size_t bytes = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++bytes;
    }
    return bytes;
}

// p + delta, little-endian, for a small delta: p = 2^255 - 19 is 0xed,
// thirty 0xff and 0x7f, and these differ from it in the lowest byte only.
constexpr Point NearP(int delta)
{
    Point near{};
    near[0] = static_cast<std::uint8_t>(0xed + delta);
    for (std::size_t i = 1; i < POINT_SIZE - 1; ++i)
        near[i] = 0xff;
    near[POINT_SIZE - 1] = 0x7f;
    return near;
}

// The two points of order 8 and 0, 1, p - 1, p, p + 1, little-endian.
constexpr Point LOW_ORDER[7] = {
    {0},
    {1},
    NearP(-1),
    NearP(0),
    NearP(+1),
    {0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3,
     0xfa, 0xf1, 0x9f, 0xc4, 0x6a, 0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32,
     0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00},
    {0x5f, 0x9c, 0x95, 0xbc, 0xa3, 0x50, 0x8c, 0x24, 0xb1, 0xd0, 0xb1,
     0x55, 0x9c, 0x83, 0xef, 0x5b, 0x04, 0x44, 0x5c, 0xc4, 0x58, 0x1c,
     0x8e, 0x86, 0xd8, 0x22, 0x4e, 0xdd, 0xd0, 0x9f, 0x11, 0x57},
};
}  // namespace

void PrependLength(Bytes bytes, std::vector<std::uint8_t>& out)
{
    std::size_t length = bytes.size();
    do {
        std::uint8_t low = length & 0x7f;
        length >>= 7;
        out.push_back(static_cast<std::uint8_t>(low | (length != 0 ? 0x80 : 0)));
    } while (length != 0);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> GeneratorString(Bytes prs, Bytes ci, Bytes sid)
{
    std::size_t used = 1 + LengthOfLength(prs.size()) + LengthOfLength(DSI.size());
    std::size_t padding = SHA512_BLOCK > used + prs.size() + DSI.size()
                              ? SHA512_BLOCK - used - prs.size() - DSI.size()
                              : 0;
    std::vector<std::uint8_t> out;
    out.reserve(DSI.size() + prs.size() + padding + ci.size() + sid.size() + 16);
    PrependLength(Text(DSI), out);
    PrependLength(prs, out);
    std::vector<std::uint8_t> zeros(padding, 0);
    PrependLength(zeros, out);
    PrependLength(ci, out);
    PrependLength(sid, out);
    return out;
}

bool Generator(Wiped<POINT_SIZE>& g, Bytes prs, Bytes ci, Bytes sid)
{
    std::vector<std::uint8_t> input = GeneratorString(prs, ci, sid);
    Wiped<HASH_SIZE> hash;
    gcry_md_hash_buffer(GCRY_MD_SHA512, hash.data(), input.data(), input.size());
    Wipe(input.data(), input.size());
    Wiped<FIELD_SIZE> field;
    std::copy_n(hash.data(), FIELD_SIZE, field.data());
    field.data()[FIELD_SIZE - 1] &= 0x7f;
    return MapToCurve25519(field.span(), g.span());
}

bool Share(Point& share, const Scalar& y, const Wiped<POINT_SIZE>& g)
{
    return X25519(share, y.span(), g.span());
}

bool SharedPoint(Wiped<POINT_SIZE>& k, const Scalar& y, const Point& theirs)
{
    return X25519(k.span(), y.span(), theirs);
}

void IntermediateKey(Isk& isk, Bytes sid, const Wiped<POINT_SIZE>& k, const Point& ya, Bytes ada,
                     const Point& yb, Bytes adb)
{
    std::vector<std::uint8_t> input;
    input.reserve(ISK_DSI.size() + sid.size() + 3 * POINT_SIZE + ada.size() + adb.size() + 16);
    PrependLength(Text(ISK_DSI), input);
    PrependLength(sid, input);
    PrependLength(k.span(), input);
    PrependLength(ya, input);
    PrependLength(ada, input);
    PrependLength(yb, input);
    PrependLength(adb, input);
    gcry_md_hash_buffer(GCRY_MD_SHA512, isk.data(), input.data(), input.size());
    Wipe(input.data(), input.size());
}

bool IsLowOrderShare(const Point& share)
{
    Point masked = share;
    masked[POINT_SIZE - 1] &= 0x7f;
    return std::any_of(std::begin(LOW_ORDER), std::end(LOW_ORDER),
                       [&](const Point& low) { return masked == low; });
}

}  // namespace secure
