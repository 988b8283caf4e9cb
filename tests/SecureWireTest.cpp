/*
 * Checks the pieces that carry sealed messages: the window that refuses repeated counters, the
 * framing of a byte stream, and sealing and opening within frames. The first two are tested on
 * their own with plain numbers and bytes. The last needs the library started and a complete
 * handshake, after which both sessions hold matching keys. A frame is a two-byte length, high byte
 * first, followed by its payload, and both sides count the messages themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ReplayWindow.h"
#include "SecureTestSupport.h"
#include "Session.h"
#include "Messages.h"

namespace {

using namespace secure;
using Buffer = std::vector<std::uint8_t>;

TEST(ReplayWindowTest, RefusesWhatItHasSeenAndWhatIsOlderThanItsNewestMinus64)
{
    // The reach is 64 behind the newest: after 100, counter 36 is still fresh and 35 is too old.
    // The jumps test how the window moves. After 5 and 69 the distance is exactly 64, so 5 is
    // still known as seen, while 4 lies 65 back and is refused. With 68 as the newest, 4 is 64
    // back and can still be taken.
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
            // Fresh only asks and Mark records, so they are called in this order. Each history
            // must itself be acceptable, or the final question would be put to a different window.
            ASSERT_TRUE(window.Fresh(counter)) << c.what;
            window.Mark(counter);
        }
        EXPECT_EQ(window.Fresh(c.counter), c.fresh) << c.what;
    }
}

TEST(FrameTest, TheDecoderFindsEveryFrameHoweverTheStreamIsSplit)
{
    // The sizes cover a middling and a small frame, the largest allowed and an empty one. The
    // empty frame is last, so the decoder must report a frame that consists of its length alone.
    const std::vector<Buffer> frames = {Buffer(48, 0xaa), Buffer(16, 0x01),
                                        Buffer(SEALED_MAX, 0x7f), Buffer()};
    Buffer stream;
    for (const Buffer& frame : frames)
        ASSERT_TRUE(AppendFrame(frame, stream));
    // The 8 is four lengths of two bytes each.
    ASSERT_EQ(stream.size(), 8u + 48 + 16 + SEALED_MAX);
    EXPECT_EQ(stream[0], 0);
    EXPECT_EQ(stream[1], 48);
    // The third length starts at 2 + 48 + 2 + 16 = 68, after two complete frames.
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
                // One read can complete several frames, so Next is called until it reports
                // something else, which on a sound stream must be NeedMore.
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
    // One more than the largest payload. The two length bytes are enough for the refusal, with no
    // payload to wait for, and AppendFrame refuses to write the same size.
    const std::uint8_t tooLong[] = {(SEALED_MAX + 1) >> 8, (SEALED_MAX + 1) & 0xff};
    decoder.Feed(tooLong);
    EXPECT_EQ(decoder.Next(payload), FrameResult::TooLong);
    EXPECT_FALSE(AppendFrame(Buffer(SEALED_MAX + 1), payload));
}

class SecureWireTest : public SecureTest {
protected:
    void SetUp() override { ASSERT_TRUE(Shake(clientSession, hostSession)); }

    Session clientSession, hostSession;
};

TEST_F(SecureWireTest, FramesCarryTheSealedMessageUnderTheImplicitCounter)
{
    // The explicit length keeps the zero inside the string; without it the text would end after
    // two letters.
    const std::string line("hi\0", 3);
    Buffer stream, payload, plain;
    ASSERT_TRUE(SealFrame(hostSession, 0, AsBytes(line), stream));
    ASSERT_TRUE(SealFrame(hostSession, 1, Bytes(), stream));
    // No room is left for a counter: each frame is its length, the message and a tag. The empty
    // message still costs a tag.
    EXPECT_EQ(stream.size(), 2 + 3 + TAG_SIZE + 2 + TAG_SIZE);

    FrameDecoder decoder;
    decoder.Feed(stream);
    ASSERT_EQ(decoder.Next(payload), FrameResult::Frame);
    // A failed opening must leave both session and payload usable, since the same payload is
    // opened right after under counter 0.
    EXPECT_FALSE(OpenFrame(clientSession, 1, payload, plain)) << "the wrong counter";
    ASSERT_TRUE(OpenFrame(clientSession, 0, payload, plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), line);
    ASSERT_EQ(decoder.Next(payload), FrameResult::Frame);
    // The counter is right this time, so the changed byte is the only reason to refuse. The
    // message is empty, so that byte belongs to the tag.
    payload.back() ^= 1;
    EXPECT_FALSE(OpenFrame(clientSession, 1, payload, plain)) << "a flipped byte";
    EXPECT_EQ(decoder.Next(payload), FrameResult::NeedMore);
}

}  // namespace
