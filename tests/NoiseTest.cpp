/*
 * Takes the encrypted channel from its first handshake message to sealed lines, once against
 * published bytes and otherwise end to end. A handshake is two messages, each written by one side
 * and read by the other; Split then yields the keys that a Session starts with. The vector test
 * drives these steps by hand with fixed keys, while the others get two joined sessions from Shake
 * and try the rules for nonces and directions. The caller passes the nonce to each Encrypt and
 * Decrypt and sizes the output buffer beforehand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "NoiseHandshake.h"
#include "SecureTestSupport.h"
#include "Session.h"

namespace {

using namespace secure;
using Buffer = std::vector<std::uint8_t>;

Key KeyFromHex(std::string_view hex)
{
    Key key;
    auto bytes = FixedFromHex<KEY_SIZE>(hex);
    std::copy(bytes.begin(), bytes.end(), key.data());
    return key;
}

class NoiseTest : public SecureTest {};

TEST_F(NoiseTest, MatchesTheCacophonyVectorForNNpsk0)
{
    // Noise_NNpsk0_25519_ChaChaPoly_BLAKE2b from the cacophony test vectors
    // (public domain), made by an implementation independent of this one.
    Buffer prologue = FromHex("4a6f686e2047616c74");
    Key psk = KeyFromHex("54686973206973206d7920417573747269616e20706572737065637469766521");
    Key initiatorE = KeyFromHex("893e28b9dc6ca8d611ab664754b8ceb7bac5117349a4439a6b0569da977c464a");
    Key responderE = KeyFromHex("bbdb4cdbd309f1a1f2e1456967fe288cadd6f712d65dc7b7793d5e63da6b375b");
    // Handing in the ephemeral keys makes the output repeatable: with fresh ones no message could
    // equal the vector's bytes. Prologue and psk must be the same on both sides, or the first Read
    // fails.
    NoiseHandshake initiator(true, prologue, psk, &initiatorE);
    NoiseHandshake responder(false, prologue, psk, &responderE);

    Buffer message, payload;
    ASSERT_TRUE(initiator.Write(FromHex("4c756477696720766f6e204d69736573"), message));
    // 64 bytes: a 32-byte public key, the 16-byte payload and its 16-byte tag.
    EXPECT_EQ(ToHex(message),
              "ca35def5ae56cec33dc2036731ab14896bc4c75dbb07a61f879f8e3afa4c7944"
              "ed63df2f5a12aee1185ee9c50305f2ecf12421dcb53c047a63b784cf7c54a105");
    ASSERT_TRUE(responder.Read(message, payload));
    EXPECT_EQ(ToHex(payload), "4c756477696720766f6e204d69736573");

    ASSERT_TRUE(responder.Write(FromHex("4d757272617920526f746862617264"), message));
    EXPECT_EQ(ToHex(message),
              "95ebc60d2b1fa672c1f46a8aa265ef51bfe38e7ccb39ec5be34069f144808843"
              "0e0fe7d5c0c9b92f7478716c8852f1b4f389edb75e3ebe546fafafd5b6f0f7");
    ASSERT_TRUE(initiator.Read(message, payload));
    EXPECT_EQ(ToHex(payload), "4d757272617920526f746862617264");

    SplitKeys keys;
    ASSERT_TRUE(initiator.Split(keys));
    Session session;
    ASSERT_TRUE(session.Start(keys, true));
    Buffer plain = FromHex("462e20412e20486179656b"), sealed(plain.size() + TAG_SIZE);
    ASSERT_TRUE(session.Encrypt(0, plain, sealed));
    EXPECT_EQ(ToHex(sealed), "0fe04b26dcfbb69f8a6a94c61f1a26ef88769218d32f5d17c068a6");
}

TEST_F(NoiseTest, TheChatsHandshakeGivesBothEndsOneSessionEachWayRound)
{
    Session client, host;
    ASSERT_TRUE(Shake(client, host));

    // Nonce 0 serves both directions because each has its own key, and the jump from 1 to 7 shows
    // that gaps are accepted. The explicit lengths, 6 for "hello", take in the closing null.
    struct Leg {
        Session& from;
        Session& to;
        std::uint64_t nonce;
        std::string text;
    } legs[] = {
        {client, host, 0, std::string("hello", 6)},
        {host, client, 0, std::string("hi there", 9)},
        {client, host, 1, ""},  // a confirmation
        {client, host, 7, std::string(255, 'x') + '\0'},
    };
    for (Leg& leg : legs) {
        Buffer sealed(leg.text.size() + TAG_SIZE), opened(leg.text.size());
        ASSERT_TRUE(leg.from.Encrypt(leg.nonce, AsBytes(leg.text), sealed));
        ASSERT_TRUE(leg.to.Decrypt(leg.nonce, sealed, opened)) << leg.text;
        // Compared before the refused calls below, which are given the same output buffer.
        EXPECT_EQ(std::string(opened.begin(), opened.end()), leg.text);
        // Only the nonce it was made with opens it, and only at the other end.
        EXPECT_FALSE(leg.to.Decrypt(leg.nonce + 1, sealed, opened));
        EXPECT_FALSE(leg.from.Decrypt(leg.nonce, sealed, opened));
    }
}

TEST_F(NoiseTest, TheSameLineTwiceGivesDifferentBytes)
{
    Buffer first;
    for (int run = 0; run < 2; ++run) {
        Session client, host;
        ASSERT_TRUE(Shake(client, host));
        Buffer a(6 + TAG_SIZE), b(6 + TAG_SIZE);
        ASSERT_TRUE(client.Encrypt(0, AsBytes(std::string("hello", 6)), a));
        ASSERT_TRUE(client.Encrypt(1, AsBytes(std::string("hello", 6)), b));
        EXPECT_NE(a, b);  // within a session, by the nonce
        // In run 0 there is nothing to compare with: first is still empty and would differ from a
        // whatever the keys were.
        if (run == 1) {
            EXPECT_NE(a, first);  // across sessions, by the fresh draws
        }
        first = a;
    }
}

TEST_F(NoiseTest, ASessionRefusesTheReservedNonce)
{
    Session client, host;
    ASSERT_TRUE(Shake(client, host));
    Buffer sealed(TAG_SIZE);
    // The limit itself is still usable; one more is refused. With no text to seal, the output is
    // the tag alone.
    EXPECT_TRUE(client.Encrypt(NONCE_MAX, Bytes(), sealed));
    EXPECT_FALSE(client.Encrypt(NONCE_MAX + 1, Bytes(), sealed));
}

}  // namespace
