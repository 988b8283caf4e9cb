/*
 * Checks the CPace steps against the draft's published vectors and against the chat's own worked
 * example. Both follow one path: the secret, the context and the sid give a generator, each side's
 * scalar turns it into a public share, scalar and opposite share give the shared point, and
 * hashing that with both shares gives the intermediate key. Further tests cover the inputs where a
 * slip is likely: low order points, bit 255, length prefixes and the generator's padding.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "CPace.h"
#include "CPaceVectors.h"
#include "SecureTestSupport.h"

namespace {

using namespace secure;

// The value of "name": "..." in the vectors' text: every name there is
// unique within its object, and the objects' names are unique too.
std::string Vector(std::string_view name)
{
    std::string_view json = CPACE_VECTORS_JSON;
    // The quotes, colon and opening quote of the value belong to the key, so a name inside a
    // longer one does not match. Case counts: ya is a scalar, Ya its share.
    std::string key = "\"" + std::string(name) + "\": \"";
    std::size_t start = json.find(key);
    EXPECT_NE(start, std::string_view::npos) << name;
    // EXPECT_NE does not leave the function, and going on with npos would make the substr below
    // throw or read from the wrong place.
    if (start == std::string_view::npos)
        return "";
    start += key.size();
    return std::string(json.substr(start, json.find('"', start) - start));
}

Point PointFromHex(std::string_view hex)
{
    return FixedFromHex<POINT_SIZE>(hex);
}

template <std::size_t N>
std::string Hex(const Wiped<N>& bytes)
{
    return ToHex(bytes.span());
}

// The vectors write their hex in capitals and ToHex in small letters, so results pass through here
// before they are compared.
std::string Upper(std::string hex)
{
    for (char& c : hex)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return hex;
}

Scalar ScalarFromHex(std::string_view hex)
{
    Scalar y;
    auto bytes = FixedFromHex<POINT_SIZE>(hex);
    std::copy(bytes.begin(), bytes.end(), y.data());
    return y;
}

class CPaceTest : public SecureTest {};

TEST_F(CPaceTest, MatchesTheDraftsVectorsForX25519AndSha512)
{
    auto prs = FromHex(Vector("PRS"));
    auto ci = FromHex(Vector("CI"));
    auto sid = FromHex(Vector("sid"));
    Wiped<POINT_SIZE> g;
    ASSERT_TRUE(Generator(g, prs, ci, sid));
    EXPECT_EQ(Upper(Hex(g)), Vector("g"));

    Scalar ya = ScalarFromHex(Vector("ya")), yb = ScalarFromHex(Vector("yb"));
    Point yaPublic, ybPublic;
    ASSERT_TRUE(Share(yaPublic, ya, g));
    ASSERT_TRUE(Share(ybPublic, yb, g));
    EXPECT_EQ(Upper(ToHex(yaPublic)), Vector("Ya"));
    EXPECT_EQ(Upper(ToHex(ybPublic)), Vector("Yb"));

    Wiped<POINT_SIZE> kA, kB;
    // Each side joins its own scalar with the other's share; both orders of multiplication reach
    // the same point, so kA and kB must agree.
    ASSERT_TRUE(SharedPoint(kA, ya, ybPublic));
    ASSERT_TRUE(SharedPoint(kB, yb, yaPublic));
    EXPECT_EQ(Upper(Hex(kA)), Vector("K"));
    EXPECT_EQ(Hex(kA), Hex(kB));

    Isk isk;
    // The initiator's share and data come first, then the responder's. Both sides must keep this
    // order, whichever they are, or their keys differ.
    IntermediateKey(isk, sid, kA, yaPublic, FromHex(Vector("ADa")), ybPublic,
                    FromHex(Vector("ADb")));
    EXPECT_EQ(Upper(Hex(isk)), Vector("ISK_IR"));
}

TEST_F(CPaceTest, LowOrderPointsGiveTheNeutralElementAndBit255IsIgnored)
{
    Scalar y = ScalarFromHex(Vector("ya"));
    // u0 to u5 and u7: points of low order however they are written.
    for (int i : {0, 1, 2, 3, 4, 5, 7}) {
        std::string name = "Invalid Y" + std::to_string(i);
        Wiped<POINT_SIZE> k;
        EXPECT_FALSE(SharedPoint(k, y, PointFromHex(Vector(name)))) << name;
        // The output must be 32 zero bytes as well as the call returning false.
        EXPECT_EQ(Hex(k), std::string(64, '0')) << name;
    }
    // The rest have bit 255 set. They are low order only to an X25519 that
    // reads that bit; this one masks it, as RFC 7748 asks, so each gives
    // what the same point without the bit gives.
    for (int i : {6, 8, 9, 10, 11}) {
        std::string name = "Invalid Y" + std::to_string(i);
        Point point = PointFromHex(Vector(name));
        // Without the bit, masking would change nothing and the comparison below would hold
        // trivially.
        ASSERT_EQ(point[POINT_SIZE - 1] & 0x80, 0x80) << name;
        Point masked = point;
        masked[POINT_SIZE - 1] &= 0x7f;
        Wiped<POINT_SIZE> k, kMasked;
        EXPECT_TRUE(SharedPoint(k, y, point)) << name;
        EXPECT_TRUE(SharedPoint(kMasked, y, masked)) << name;
        EXPECT_EQ(Hex(k), Hex(kMasked)) << name;
    }
}

TEST_F(CPaceTest, TheCheapComparisonRefusesTheSevenValuesAndNothingNear)
{
    // The draft's u0 to u5 and u7, and each with bit 255 set, which X25519
    // ignores.
    for (int i : {0, 1, 2, 3, 4, 5, 7}) {
        Point share = PointFromHex(Vector("Invalid Y" + std::to_string(i)));
        EXPECT_TRUE(IsLowOrderShare(share)) << i;
        share[POINT_SIZE - 1] |= 0x80;
        EXPECT_TRUE(IsLowOrderShare(share)) << i;
    }
    Point near = PointFromHex(Vector("Invalid Y3"));
    // One flipped bit makes a neighbour of a refused value, which must pass: the match has to be
    // exact.
    near[0] ^= 1;
    EXPECT_FALSE(IsLowOrderShare(near));
    EXPECT_FALSE(IsLowOrderShare(PointFromHex(Vector("Ya"))));
    Point two{};
    // The first byte is the least significant, so this is 2, the next number after the refused 0
    // and 1.
    two[0] = 2;
    EXPECT_FALSE(IsLowOrderShare(two));
}

TEST_F(CPaceTest, WorkedExampleOfTheChat)
{
    auto prs = AsBytes("48217730");
    auto sid = FromHex("000102030405060708090a0b0c0d0e0f");
    auto ci = AsBytes("chat secure v2");
    std::string zeros;
    for (int i = 0; i < 109; ++i)
        zeros += "00";
    // The zeros fill SHA-512's first 128-byte block: 9 bytes for the prefixed "CPace255", 9 for
    // the prefixed secret, 1 for the padding's length and 109 = 0x6d of padding. The context, 0x0e
    // = 14 bytes, and the sid, 0x10 = 16, follow in the next block.
    EXPECT_EQ(ToHex(GeneratorString(prs, ci, sid)),
              "084350616365323535"
              "083438323137373330"
              "6d" +
                  zeros +
                  "0e6368617420736563757265207632"
                  "10000102030405060708090a0b0c0d0e0f");

    Wiped<POINT_SIZE> g;
    ASSERT_TRUE(Generator(g, prs, ci, sid));
    EXPECT_EQ(Hex(g), "7c2edf2427c2f92ca289d6370caab67bbe49adf976deb1a97c4f2c4082ee3b4a");

    Scalar ya, yb;
    // The same scalars as the fixed draws in AttemptTest, so the shares below are those in its M1
    // and M2.
    for (int i = 0; i < 32; ++i) {
        ya.data()[i] = static_cast<std::uint8_t>(0xa0 + i);
        yb.data()[i] = static_cast<std::uint8_t>(0xc0 + i);
    }
    Point yaPublic, ybPublic;
    ASSERT_TRUE(Share(yaPublic, ya, g));
    ASSERT_TRUE(Share(ybPublic, yb, g));
    EXPECT_EQ(ToHex(yaPublic), "395015718fc17ec0dcf3f93150487855a9d432220ce73d4a56d97dfb8a192e5d");
    EXPECT_EQ(ToHex(ybPublic), "50e390eb73c1c844b2d12b2956751734677a46f1b6bc3cc91a7e0a957842525f");
    Wiped<POINT_SIZE> k;
    ASSERT_TRUE(SharedPoint(k, yb, yaPublic));
    EXPECT_EQ(Hex(k), "d75eddae702db41bfbe756f033f48a20c125b87541f3cdfe74aaf3abf9904126");
    Isk isk;
    IntermediateKey(isk, sid, k, yaPublic, Bytes(), ybPublic, Bytes());
    EXPECT_EQ(Hex(isk),
              "87905339756fb565047f2b37d7672a358b7f7124665d19edb7c7c0496ff5bc56"
              "3f3f1369a9fc150402ec06cf58733233ab9db24329b22515645df422c9932aa9");
}

TEST_F(CPaceTest, LengthsPrependedInLeb128)
{
    struct Case {
        std::size_t length;
        // LEB128 stores seven bits a byte, lowest first, with the high bit set while more follow.
        // 300 = 2 * 128 + 44 gives 0x2c with the high bit, ac, then 02.
        std::string prefix;
    } cases[] = {{0, "00"}, {1, "01"}, {127, "7f"}, {128, "8001"}, {300, "ac02"}, {1024, "8008"}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(c.length, 0xaa), out;
        PrependLength(bytes, out);
        ASSERT_EQ(out.size(), c.prefix.size() / 2 + c.length);
        EXPECT_EQ(ToHex(Bytes(out.data(), c.prefix.size() / 2)), c.prefix) << c.length;
    }
}

TEST_F(CPaceTest, GeneratorPaddingShrinksWithTheSecretAndStopsAtNone)
{
    auto sid = FromHex("000102030405060708090a0b0c0d0e0f");
    auto ci = AsBytes("chat secure v2");
    // lv(DSI) is 9 bytes; prs's own prefix and then the padding's length
    // byte follow it, so the padding ends SHA-512's first block.
    for (std::size_t prsLength : {1u, 8u, 117u, 118u, 200u}) {
        // 117 is the longest secret that still fits the first block: 9 + 1 + 117 + 1 = 128 with no
        // padding. 118 runs over it, and 200 needs a two-byte prefix as well.
        std::vector<std::uint8_t> prs(prsLength, 'A');
        std::vector<std::uint8_t> gen = GeneratorString(prs, ci, sid);
        std::size_t prsPrefix = prsLength < 128 ? 1 : 2;
        // Compared before subtracting because the type is unsigned: for 118 the difference would
        // wrap to a huge number instead of stopping at 0. A length of 8 gives 127 - 9 - 1 - 8 =
        // 109.
        std::size_t padding = 9 + prsPrefix + prsLength < 127 ? 127 - 9 - prsPrefix - prsLength : 0;
        EXPECT_EQ(gen[9 + prsPrefix + prsLength], padding) << prsLength;
        // The last two terms are the context and the sid with their one-byte prefixes, 1 + 14 and
        // 1 + 16.
        EXPECT_EQ(gen.size(), 9 + prsPrefix + prsLength + 1 + padding + 15 + 17) << prsLength;
    }
}

}  // namespace
