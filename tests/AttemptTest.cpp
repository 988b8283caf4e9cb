/*
 * Takes both ends of the handshake through its three messages and on to the session keys. The
 * client's Start makes M1, the host's Answer turns that into M2, the client's Take checks M2 and
 * yields M3 with its keys, and the host's Finish checks M3 and yields the same keys. One test
 * fixes the random draws so that every byte can be compared with a worked example; the others
 * leave them out and check that bad messages are refused without spoiling the attempt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Attempt.h"
#include "Messages.h"
#include "SecureTestSupport.h"
#include "Session.h"

namespace {

using namespace secure;
using Buffer = std::vector<std::uint8_t>;

const char* const PRS = "48217730";

// The worked example's draws: sid 00..0f, ya a0..bf, yb c0..df, the host's
// Noise ephemeral 40..5f and the client's 60..7f.
void Fill(std::uint8_t* bytes, std::size_t size, std::uint8_t first)
{
    // The cast keeps the low byte of the sum; 32 bytes from 0xa0 end at 0xbf, so no range used
    // here wraps.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
}

AttemptDraws ClientDraws()
{
    AttemptDraws draws;
    Fill(draws.sid.data(), draws.sid.size(), 0x00);
    Fill(draws.y.data(), draws.y.size(), 0xa0);
    Fill(draws.ephemeral.data(), draws.ephemeral.size(), 0x60);
    return draws;
}

AttemptDraws HostDraws()
{
    // No sid is filled in: the host answers under the sid it reads from M1, which is why M2 begins
    // with the client's.
    AttemptDraws draws;
    Fill(draws.y.data(), draws.y.size(), 0xc0);
    Fill(draws.ephemeral.data(), draws.ephemeral.size(), 0x40);
    return draws;
}

template <typename M>
std::string Hex(const M& message)
{
    Buffer bytes;
    Encode(message, bytes);
    return ToHex(bytes);
}

class AttemptTest : public SecureTest {};

TEST_F(AttemptTest, WorkedExampleFromM1ToTheFirstMessages)
{
    AttemptDraws clientDraws = ClientDraws(), hostDraws = HostDraws();
    auto client = ClientAttempt::Start(AsBytes(PRS), &clientDraws);
    ASSERT_TRUE(client);
    // 48 bytes: the 16 of the sid, then the 32 of the client's share, the same share that
    // CPaceTest's worked example computes from these draws.
    EXPECT_EQ(Hex(client->M1()),
              "000102030405060708090a0b0c0d0e0f"
              "395015718fc17ec0dcf3f93150487855a9d432220ce73d4a56d97dfb8a192e5d");

    auto host = HostAttempt::Answer(AsBytes(PRS), client->M1(), &hostDraws);
    ASSERT_TRUE(host);
    EXPECT_EQ(Hex(host->M2()),
              "000102030405060708090a0b0c0d0e0f"
              "50e390eb73c1c844b2d12b2956751734677a46f1b6bc3cc91a7e0a957842525f"
              "79a631eede1bf9c98f12032cdeadd0e7a079398fc786b88cc846ec89af85a51a"
              "98fa99b3f7ecde3037fa64b4540dc490");

    Message3 m3;
    SplitKeys clientKeys, hostKeys;
    // The client's Noise ephemeral is first needed here, so its fixed value is handed to Take.
    ASSERT_EQ(client->Take(host->M2(), m3, clientKeys, &clientDraws.ephemeral),
              ClientAttempt::Outcome::Taken);
    EXPECT_EQ(Hex(m3),
              "000102030405060708090a0b0c0d0e0f"
              "675dd574ed7789310b3d2e7681f3790b466c773b1521fecf36577958371ea52f"
              "b24ab377a347f274da651be1584310ff");
    ASSERT_TRUE(host->Finish(m3, hostKeys));
    EXPECT_EQ(ToHex(hostKeys.initiatorToResponder.span()),
              "3865699feb661a6fd43032f1bdcbe2d98f985905d6476afa9a1aa20f1200b038");
    EXPECT_EQ(ToHex(hostKeys.responderToInitiator.span()),
              "7bd9b05f65925e41bfe7531554166c4be1e99581e81b68851f545c9ce6dd8b1a");
    EXPECT_EQ(ToHex(clientKeys.initiatorToResponder.span()),
              ToHex(hostKeys.initiatorToResponder.span()));

    // The host is Noise's initiator: it sends with k1.
    Session hostSession, clientSession;
    ASSERT_TRUE(hostSession.Start(hostKeys, true));
    ASSERT_TRUE(clientSession.Start(clientKeys, false));
    // A ciphertext is its plaintext plus a tag, so an empty message takes 16 bytes and "hello"
    // with its terminating nul takes 6 + 16 = 22.
    Buffer confirmation(TAG_SIZE), hello(6 + TAG_SIZE), opened;
    ASSERT_TRUE(hostSession.Encrypt(0, Bytes(), confirmation));
    EXPECT_EQ(ToHex(confirmation), "d9bb5fc9e0256192304bc31a87e055ca");
    // Both sides may use counter 0, because each direction has a key of its own and no key meets
    // the same counter twice.
    ASSERT_TRUE(
        clientSession.Encrypt(0, Bytes(reinterpret_cast<const std::uint8_t*>("hello"), 6), hello));
    EXPECT_EQ(ToHex(hello), "0b9c19e5b8d4c5f18fe828e4d5072f9c72753d6675b3");
    opened.resize(6);
    EXPECT_TRUE(hostSession.Decrypt(0, hello, opened));

    // On the wire.
    Buffer wire;
    AppendM1Frame(client->M1(), wire);
    // Five bytes: the length 0x0031 = 49, most significant byte first, a byte 02, and the sid's
    // first two. The length covers the 02 and the 48 bytes of M1 but not itself, hence 51 in all.
    EXPECT_EQ(ToHex(wire).substr(0, 10), "0031020001");
    EXPECT_EQ(wire.size(), 51u);
    wire.clear();
    EncodeM1Datagram(client->M1(), nullptr, wire);
    EXPECT_EQ(ToHex(wire), "21" + Hex(client->M1()));
    wire.clear();
    EncodeTransportDatagram(0, confirmation, wire);
    // A byte 24, the counter 0 in eight bytes, then the ciphertext unchanged.
    EXPECT_EQ(ToHex(wire), "240000000000000000d9bb5fc9e0256192304bc31a87e055ca");
}

// The order matters: each refused M2 comes before the genuine one, so the final Taken shows that a
// failure does not use up the client's attempt.
TEST_F(AttemptTest, AnotherSecretFailsAtM2AndTheClientCanTakeTheRealOneAfter)
{
    auto client = ClientAttempt::Start(AsBytes(PRS));
    ASSERT_TRUE(client);
    auto stranger = HostAttempt::Answer(AsBytes("48217731"), client->M1());
    auto host = HostAttempt::Answer(AsBytes(PRS), client->M1());
    ASSERT_TRUE(stranger && host);

    Message3 m3;
    SplitKeys keys;
    EXPECT_EQ(client->Take(stranger->M2(), m3, keys), ClientAttempt::Outcome::Failed);
    Message2 otherSid = host->M2();
    otherSid.sid[0] ^= 1;
    EXPECT_EQ(client->Take(otherSid, m3, keys), ClientAttempt::Outcome::OtherSid);
    Message2 altered = host->M2();
    // The sid still matches, so this gets past that check; the changed share gives another shared
    // point, and M2 no longer verifies.
    altered.yb[5] ^= 0x10;
    EXPECT_EQ(client->Take(altered, m3, keys), ClientAttempt::Outcome::Failed);
    ASSERT_EQ(client->Take(host->M2(), m3, keys), ClientAttempt::Outcome::Taken);
    // Its secret went with the split: the same M2 again makes nothing.
    Message3 again;
    SplitKeys more;
    EXPECT_EQ(client->Take(host->M2(), again, more), ClientAttempt::Outcome::Failed);

    SplitKeys hostKeys;
    EXPECT_TRUE(host->Finish(m3, hostKeys));
    EXPECT_EQ(ToHex(keys.responderToInitiator.span()), ToHex(hostKeys.responderToInitiator.span()));
}

// Noise mixes the peer's ephemeral into its state before it can check the tag, so a host that kept
// that state after a bad M3 would refuse the genuine one that follows.
TEST_F(AttemptTest, AFailingM3LeavesTheHostsAttemptAsItWas)
{
    auto client = ClientAttempt::Start(AsBytes(PRS));
    ASSERT_TRUE(client);
    auto host = HostAttempt::Answer(AsBytes(PRS), client->M1());
    ASSERT_TRUE(host);
    Message3 m3;
    SplitKeys clientKeys, hostKeys;
    ASSERT_EQ(client->Take(host->M2(), m3, clientKeys), ClientAttempt::Outcome::Taken);

    Message3 forged = m3;
    // n2 is a 32-byte ephemeral key and a 16-byte tag: byte 40 lies in the tag, byte 0, altered
    // below, in the key.
    forged.n2[40] ^= 1;
    Message3 otherSid = m3;
    otherSid.sid[15] ^= 1;
    Message3 otherKey = m3;
    otherKey.n2[0] ^= 1;
    for (const Message3& bad : {forged, otherSid, otherKey})
        EXPECT_FALSE(host->Finish(bad, hostKeys));
    ASSERT_TRUE(host->Finish(m3, hostKeys));
    EXPECT_EQ(ToHex(clientKeys.initiatorToResponder.span()),
              ToHex(hostKeys.initiatorToResponder.span()));
}

TEST_F(AttemptTest, NeitherSideTakesALowOrderShare)
{
    auto client = ClientAttempt::Start(AsBytes(PRS));
    ASSERT_TRUE(client);
    auto host = HostAttempt::Answer(AsBytes(PRS), client->M1());
    ASSERT_TRUE(host);
    // X25519 turns each of these into all zeros whatever the scalar, so a peer could know the
    // shared point without the secret. Read as little-endian numbers, the first is 0 and the
    // second is 1 with bit 255 set.
    for (const char* hex : {"0000000000000000000000000000000000000000000000000000000000000000",
                            "0100000000000000000000000000000000000000000000000000000000000080",
                            "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                            "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
        Message1 m1 = client->M1();
        m1.ya = FixedFromHex<POINT_SIZE>(hex);
        EXPECT_FALSE(HostAttempt::Answer(AsBytes(PRS), m1)) << hex;

        Message2 m2 = host->M2();
        // Only the share is replaced; the sid stays right, so the result must be Failed and not
        // OtherSid.
        m2.yb = m1.ya;
        Message3 m3;
        SplitKeys keys;
        EXPECT_EQ(client->Take(m2, m3, keys), ClientAttempt::Outcome::Failed) << hex;
    }
}

}  // namespace
