#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "Primitives.h"
#include "Secret.h"
#include "SecretStore.h"
#include "SecureTestSupport.h"

namespace {

using namespace secure;

TEST(SecretTest, NormalisingDropsSpacesAndDashesAndUpperCasesAsciiOnly)
{
    const struct {
        const char* typed;
        const char* normalised;
    } cases[] = {
        {"correct horse-battery", "CORRECTHORSEBATTERY"},
        {"7k2qd m9xat 4hw1c zr8pe", "7K2QDM9XAT4HW1CZR8PE"},
        {" -7k2qd--m9xat- ", "7K2QDM9XAT"},
        {"a\tb_c.z", "A\tB_C.Z"},       // other ASCII stays
        {"grün-straße", "GRüNSTRAßE"},  // non-ASCII bytes untouched
        {"\xce\xb1\xce\xb2", "\xce\xb1\xce\xb2"},
        {" - -", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseSecret(c.typed).View(), c.normalised) << c.typed;
}

TEST(SecretTest, ACodeIsTheDrawsLastEightDigitsInTwoGroupsAndHighDrawsAreRefused)
{
    const struct {
        std::uint32_t draw;
        const char* code;  // null: refused
    } cases[] = {
        {0, "0000-0000"},           {48217730, "4821-7730"}, {100000005, "0000-0005"},
        {4199999999u, "9999-9999"}, {4200000000u, nullptr},  {UINT32_MAX, nullptr},
    };
    for (const auto& c : cases) {
        SecretText code;
        ASSERT_EQ(CodeFromDraw(c.draw, code), c.code != nullptr) << c.draw;
        if (c.code != nullptr) {
            EXPECT_EQ(code.View(), c.code) << c.draw;
        }
    }
    for (const char* typed : {"4821 7730", "48217730", " 4821-7730 "})
        EXPECT_EQ(NormaliseSecret(typed).View(), "48217730") << typed;
}

TEST(SecretTest, OnlyASecretOfEightToAThousandAndTwentyFourBytesNormalisedIsUsed)
{
    const struct {
        std::string typed;
        bool usable;
    } cases[] = {
        {" - ", false},
        {"x", false},
        {"abcdefg", false},                          // 7
        {"abcdefgh", true},                          // 8
        {"482-7730", false},                         // a code with a digit missing
        {"4821-7730", true},                         // the code itself
        {"48 21-77 3", false},                       // what is dropped does not count
        {" a-b c-d e-f g ", false},                  // 7 once normalised, 15 typed
        {"\xce\xb1\xce\xb2\xce\xb3\xce\xb4", true},  // bytes, not characters: 8
        {"\xce\xb1\xce\xb2\xce\xb3"
         "z",
         false},  // 7 bytes
        {std::string(1024, 'x') + "--", true},
        {std::string(1025, 'x'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsableSecret(NormaliseSecret(c.typed)), c.usable) << c.typed;
}

class GeneratedSecretTest : public SecureTest {};

TEST_F(GeneratedSecretTest, TheStoreKeepsOnlyAUsableSecret)
{
    SecretStore store;
    ASSERT_TRUE(store.Set("48217730"));
    EXPECT_EQ(std::string(store.View().begin(), store.View().end()), "48217730");
    std::string longest(SecretStore::CAPACITY, 'x');
    ASSERT_TRUE(store.Set(longest));
    EXPECT_EQ(store.View().size(), longest.size());
    EXPECT_FALSE(store.Set(longest + "x"));
    EXPECT_TRUE(store.View().empty());
    EXPECT_FALSE(store.Set(""));
}

TEST_F(GeneratedSecretTest, MadeCodesAreFreshEightDigitCodes)
{
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        SecretText code = MakeCode();
        std::string text(code.View());
        ASSERT_EQ(text.size(), 9u);
        EXPECT_EQ(text[4], '-') << text;
        EXPECT_EQ(NormaliseSecret(text).View().find_first_not_of("0123456789"),
                  std::string_view::npos)
            << text;
        EXPECT_EQ(NormaliseSecret(text).View().size(), 8u) << text;
        seen.insert(text);
    }
    // Eight draws of 10^8 collide with a chance under 3 in 10^7.
    EXPECT_GE(seen.size(), 7u);
}

class PrimitivesTest : public SecureTest {};

TEST_F(PrimitivesTest, X25519MatchesRfc7748)
{
    // RFC 7748, section 6.1: both public keys, and the secret they share.
    auto alice =
        FixedFromHex<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    auto bob = FixedFromHex<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    std::array<std::uint8_t, 32> alicePublic, bobPublic, shared1, shared2;
    ASSERT_TRUE(X25519(alicePublic, alice));
    ASSERT_TRUE(X25519(bobPublic, bob));
    EXPECT_EQ(ToHex(alicePublic),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(ToHex(bobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    ASSERT_TRUE(X25519(shared1, alice, bobPublic));
    ASSERT_TRUE(X25519(shared2, bob, alicePublic));
    EXPECT_EQ(ToHex(shared1), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(ToHex(shared2), ToHex(shared1));

    // A point of small order gives all zeros, which is refused.
    std::array<std::uint8_t, 32> zero{}, out;
    EXPECT_FALSE(X25519(out, alice, zero));
}

}  // namespace
