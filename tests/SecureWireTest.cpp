#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Handshake.h"
#include "ReplayWindow.h"
#include "SecureTestSupport.h"
#include "Session.h"
#include "Wire.h"

namespace {

using namespace secure;
using Buffer = std::vector<std::uint8_t>;

TEST(ReplayWindowTest, RefusesWhatItHasSeenAndWhatIsOlderThanItsNewestMinus64)
{
    const struct {
        const char* what;
        std::vector<std::uint64_t> taken;
        std::uint64_t counter;
        bool fresh;
    } cases[] = {
        {"the first counter", {}, 0, true},
        {"a first counter need not be 0", {}, 1000, true},
        {"the same again", {0}, 0, false},
        {"the next", {0}, 1, true},
        {"a gap, then one in it", {0, 5}, 3, true},
        {"a gap, then one taken before it", {0, 5}, 0, false},
        {"newest minus 64", {100}, 36, true},
        {"newest minus 65", {100}, 35, false},
        {"seen, inside the window", {10, 20, 30}, 20, false},
        {"unseen, inside the window", {10, 20, 30}, 25, true},
        {"a jump past the whole window forgets it", {1, 2, 3, 200}, 150, true},
        {"a jump of exactly 64 keeps the old newest", {5, 69}, 5, false},
        {"a jump of exactly 64: what was behind the old newest leaves", {3, 5, 69}, 4, false},
        {"a jump of 63: the gap behind the old newest stays open", {3, 5, 68}, 4, true},
        {"out of order, both counted", {9, 7, 8}, 7, false},
        {"the largest counter", {UINT64_MAX - 1}, UINT64_MAX - 1, false},
    };
    for (const auto& c : cases) {
        ReplayWindow window;
        for (std::uint64_t counter : c.taken) {
            ASSERT_TRUE(window.Fresh(counter)) << c.what;
            window.Mark(counter);
        }
        EXPECT_EQ(window.Fresh(c.counter), c.fresh) << c.what;
    }
}

TEST(FrameTest, TheDecoderFindsEveryFrameHoweverTheStreamIsSplit)
{
    const std::vector<Buffer> frames = {Buffer(48, 0xaa), Buffer(16, 0x01),
                                        Buffer(SEALED_MAX, 0x7f), Buffer()};
    Buffer stream;
    for (const Buffer& frame : frames)
        ASSERT_TRUE(AppendFrame(frame, stream));
    ASSERT_EQ(stream.size(), 8u + 48 + 16 + SEALED_MAX);
    EXPECT_EQ(stream[0], 0);
    EXPECT_EQ(stream[1], 48);
    EXPECT_EQ(stream[2 + 48 + 2 + 16], SEALED_MAX >> 8);
    EXPECT_EQ(stream[2 + 48 + 2 + 16 + 1], SEALED_MAX & 0xff);

    // Every cut into two reads, and one byte at a time.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            FrameDecoder decoder;
            std::vector<Buffer> found;
            Buffer payload;
            auto feed = [&](Bytes bytes) {
                decoder.Feed(bytes);
                FrameResult result;
                while ((result = decoder.Next(payload)) == FrameResult::Frame)
                    found.push_back(payload);
                EXPECT_EQ(result, FrameResult::NeedMore);
            };
            if (piece == 1) {
                for (std::uint8_t byte : stream)
                    feed(Bytes(&byte, 1));
                cut = stream.size();
            } else {
                feed(Bytes(stream.data(), cut));
                feed(Bytes(stream.data() + cut, stream.size() - cut));
            }
            ASSERT_EQ(found, frames) << "cut at " << cut;
        }
    }
}

TEST(FrameTest, ALengthNoPeerSendsLosesTheStream)
{
    FrameDecoder decoder;
    Buffer payload;
    const std::uint8_t tooLong[] = {(SEALED_MAX + 1) >> 8, (SEALED_MAX + 1) & 0xff};
    decoder.Feed(tooLong);
    EXPECT_EQ(decoder.Next(payload), FrameResult::TooLong);
    EXPECT_FALSE(AppendFrame(Buffer(SEALED_MAX + 1), payload));
}

TEST(DatagramTest, ParsesEachTypeAndRefusesSizesItNeverHas)
{
    const struct {
        const char* what;
        Buffer bytes;
        bool valid;
        DatagramType type;
        std::uint64_t counter;
        std::size_t body;
    } cases[] = {
        {"message 1", Buffer(49, 1), true, DatagramType::Message1, 0, 48},
        {"message 2",
         [] {
             Buffer b(49, 0);
             b[0] = 2;
             return b;
         }(),
         true, DatagramType::Message2, 0, 48},
        {"message 1, short", Buffer(48, 1), false, {}, 0, 0},
        {"message 2, long", Buffer(50, 2), false, {}, 0, 0},
        {"a confirmation",
         [] {
             Buffer b = FromHex("030102030405060708");
             b.resize(9 + TAG_SIZE);
             return b;
         }(),
         true, DatagramType::Transport, 0x0102030405060708, TAG_SIZE},
        {"the largest transport",
         [] {
             Buffer b(DATAGRAM_MAX, 0);
             b[0] = 3;
             return b;
         }(),
         true, DatagramType::Transport, 0, SEALED_MAX},
        {"a transport too large",
         [] {
             Buffer b(DATAGRAM_MAX + 1, 0);
             b[0] = 3;
             return b;
         }(),
         false,
         {},
         0,
         0},
        {"a transport shorter than its tag",
         [] {
             Buffer b(9 + TAG_SIZE - 1, 0);
             b[0] = 3;
             return b;
         }(),
         false,
         {},
         0,
         0},
        {"type 0", Buffer(49, 0), false, {}, 0, 0},
        {"type 4", Buffer(49, 4), false, {}, 0, 0},
        {"a plain chat message", FromHex("68690a00"), false, {}, 0, 0},
        {"empty", Buffer(), false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        Datagram datagram;
        ASSERT_EQ(ParseDatagram(c.bytes, datagram), c.valid) << c.what;
        if (!c.valid)
            continue;
        EXPECT_EQ(datagram.type, c.type) << c.what;
        EXPECT_EQ(datagram.counter, c.counter) << c.what;
        EXPECT_EQ(datagram.body.size(), c.body) << c.what;
    }
}

class SecureWireTest : public SecureTest {
protected:
    void SetUp() override
    {
        Key psk;
        std::fill_n(psk.data(), psk.size(), 9);
        Handshake client(Role::Initiator, psk), host(Role::Responder, psk);
        ASSERT_TRUE(Shake(client, host, clientSession, hostSession));
    }

    Session clientSession, hostSession;
};

TEST_F(SecureWireTest, DatagramsCarryTheirCounterAndAreTakenOnce)
{
    const std::string line("hello\0", 6);
    Buffer sent, plain;
    ASSERT_TRUE(SealDatagram(clientSession, 0x0102030405060708, AsBytes(line), sent));
    EXPECT_EQ(ToHex(Bytes(sent.data(), 9)), "030102030405060708");
    EXPECT_EQ(sent.size(), 9 + line.size() + TAG_SIZE);
    EXPECT_EQ(ToHex(sent).find(ToHex(AsBytes("hello"))), std::string::npos);

    ReplayWindow window;
    Datagram datagram;
    ASSERT_TRUE(ParseDatagram(sent, datagram));

    // A flipped byte anywhere fails, and does not use up the counter.
    for (std::size_t at = 1; at < sent.size(); ++at) {
        Buffer flipped = sent;
        flipped[at] ^= 0x04;
        Datagram bad;
        ASSERT_TRUE(ParseDatagram(flipped, bad));
        EXPECT_FALSE(OpenDatagram(hostSession, window, bad, plain)) << "byte " << at;
        EXPECT_TRUE(plain.empty());
    }
    ASSERT_TRUE(OpenDatagram(hostSession, window, datagram, plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), line);
    EXPECT_FALSE(OpenDatagram(hostSession, window, datagram, plain)) << "a replay";

    // The confirmation: an empty plaintext.
    ASSERT_TRUE(SealDatagram(clientSession, 0x0102030405060709, Bytes(), sent));
    ASSERT_TRUE(ParseDatagram(sent, datagram));
    ASSERT_TRUE(OpenDatagram(hostSession, window, datagram, plain));
    EXPECT_TRUE(plain.empty());

    EXPECT_FALSE(SealDatagram(clientSession, 1, Buffer(PLAINTEXT_MAX + 1), sent));
}

TEST_F(SecureWireTest, FramesCarryTheSealedMessageUnderTheImplicitCounter)
{
    const std::string line("hi\0", 3);
    Buffer stream, payload, plain;
    ASSERT_TRUE(SealFrame(hostSession, 0, AsBytes(line), stream));
    ASSERT_TRUE(SealFrame(hostSession, 1, Bytes(), stream));
    EXPECT_EQ(stream.size(), 2 + 3 + TAG_SIZE + 2 + TAG_SIZE);

    FrameDecoder decoder;
    decoder.Feed(stream);
    ASSERT_EQ(decoder.Next(payload), FrameResult::Frame);
    EXPECT_FALSE(OpenFrame(clientSession, 1, payload, plain)) << "the wrong counter";
    ASSERT_TRUE(OpenFrame(clientSession, 0, payload, plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), line);
    ASSERT_EQ(decoder.Next(payload), FrameResult::Frame);
    payload.back() ^= 1;
    EXPECT_FALSE(OpenFrame(clientSession, 1, payload, plain)) << "a flipped byte";
    EXPECT_EQ(decoder.Next(payload), FrameResult::NeedMore);
}

}  // namespace
