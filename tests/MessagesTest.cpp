/*
 * Checks the secure protocol's datagrams and frames from both sides: raw buffers of a chosen size
 * and first byte go into the parsers and classifiers, and filled structs are encoded, parsed back
 * and compared. Of makes the raw buffers for the tables of accepted and refused sizes. The round
 * trips fill each field with a byte of its own, so that a field read from the wrong place shows.
 * Output buffers are reused within a test and cleared before each further encoding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Messages.h"
#include "SecureTestSupport.h"

namespace {

using namespace secure;
using Buffer = std::vector<std::uint8_t>;

// Gives size bytes of 0x11 with the type in front; Of(3, 0x21) is 21 11 11.
Buffer Of(std::size_t size, std::uint8_t type)
{
    Buffer d(size, 0x11);
    // An empty vector has no d[0], so size 0 gives an empty buffer and drops the type.
    if (size > 0)
        d[0] = type;
    return d;
}

TEST(MessagesTest, EachDatagramTypeHasItsSizesOnly)
{
    // Each accepted size stands next to refused neighbours: type 0x21 is taken at 49 and 65 but
    // not at 48, 50 or 64. Types 0x24 and 0x28 take a range, 25 to 281 and 50 to 305, and are
    // tried at both ends and one byte outside.
    const struct {
        std::size_t size;
        std::uint8_t type;
        bool taken;
    } cases[] = {
        {49, 0x21, true},
        {65, 0x21, true},
        {48, 0x21, false},
        {50, 0x21, false},
        {64, 0x21, false},
        {33, 0x25, true},
        {34, 0x25, false},
        {97, 0x22, true},
        {96, 0x22, false},
        {65, 0x23, true},
        {64, 0x23, false},
        {25, 0x24, true},
        {281, 0x24, true},
        {24, 0x24, false},
        {282, 0x24, false},
        {1, 0x26, true},
        {2, 0x26, false},
        {49, 0x01, false},
        {49, 0x02, false},
        {25, 0x03, false},
        {49, 0x20, false},
        {1, 0x27, false},
        {0, 0x00, false},
        // Added since 0.4.0: the acknowledgement and the resent line.
        {33, 0x27, true},
        {32, 0x27, false},
        {34, 0x27, false},
        {50, 0x28, true},
        {49, 0x28, false},
        {305, 0x28, true},
        {306, 0x28, false},
        {50, 0x29, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSecureDatagram(Of(c.size, c.type)).has_value(), c.taken)
            << std::hex << int(c.type) << std::dec << " " << c.size;
    // The parser refuses these two, as the table shows, so the older version needs a check of its
    // own. The last one has the same 49 bytes with type 0x21 and must not count as old.
    EXPECT_TRUE(IsFirstVersionDatagram(Of(49, 1)));
    EXPECT_TRUE(IsFirstVersionDatagram(Of(25, 3)));
    EXPECT_FALSE(IsFirstVersionDatagram(Of(49, 0x21)));
}

// A resent line's origin and text, and an acknowledgement's count, read
// back as written; a resent plaintext with no line, or too long a one, is
// none.
TEST(MessagesTest, TheAddedPlaintextsReadBackWhatWasWritten)
{
    LineOrigin origin;
    origin.sid.fill(0x5a);
    origin.counter = 0x0102030405060708ull;
    // The explicit length keeps the NUL as a sixth byte; built from the literal alone, the string
    // would stop after five.
    const std::string line("hello\0", 6);
    Buffer plain;
    EncodeResentPlain(origin, AsBytes(line), plain);
    ASSERT_EQ(plain.size(), ORIGIN_SIZE + line.size());
    Bytes text;
    auto back = DecodeResentPlain(plain, text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, origin);
    EXPECT_EQ(std::string(text.begin(), text.end()), line);
    // These lengths leave 0 and PLAINTEXT_MAX + 1 bytes for the line, just outside what is
    // accepted on either side.
    EXPECT_FALSE(DecodeResentPlain(Buffer(ORIGIN_SIZE, 1), text));
    EXPECT_FALSE(DecodeResentPlain(Buffer(ORIGIN_SIZE + PLAINTEXT_MAX + 1, 1), text));

    plain.clear();
    EncodeAckPlain(0x1122334455667788ull, plain);
    // The count is written highest byte first. Its eight bytes all differ, so any other order
    // would fail here.
    EXPECT_EQ(plain, (Buffer{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(DecodeAckPlain(plain), 0x1122334455667788ull);
    // Nine bytes are one more than a count has.
    EXPECT_FALSE(DecodeAckPlain(Buffer(9, 0)));
}

TEST(MessagesTest, DatagramsReadBackWhatWasWritten)
{
    Message1 m1;
    m1.sid.fill(0xa1);
    m1.ya.fill(0xb2);
    Cookie cookie;
    cookie.fill(0xc3);
    Buffer d;
    EncodeM1Datagram(m1, &cookie, d);
    auto parsed = ParseSecureDatagram(d);
    // The parse result and its cookie are both optional, so both are asserted before they are
    // dereferenced.
    ASSERT_TRUE(parsed && parsed->cookie);
    EXPECT_EQ(parsed->m1, m1);
    EXPECT_EQ(*parsed->cookie, cookie);

    d.clear();
    EncodeTransportDatagram(0x0102030405060708ull, Buffer(20, 0xee), d);
    parsed = ParseSecureDatagram(d);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->counter, 0x0102030405060708ull);
    EXPECT_EQ(parsed->sealed.size(), 20u);

    Message2 m2;
    m2.sid.fill(1);
    m2.yb.fill(2);
    m2.n1.fill(3);
    d.clear();
    EncodeM2Datagram(m2, d);
    parsed = ParseSecureDatagram(d);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->m2, m2);

    // The cookie's answer: its type, the sid, then the cookie.
    const CookieReply reply{m1.sid, cookie};
    d.clear();
    EncodeCookieDatagram(reply, d);
    ASSERT_EQ(d.size(), UDP_COOKIE_SIZE);
    EXPECT_EQ(d[0], 0x25);
    EXPECT_TRUE(std::equal(reply.sid.begin(), reply.sid.end(), d.begin() + 1));
    EXPECT_TRUE(std::equal(cookie.begin(), cookie.end(), d.begin() + 1 + SID_SIZE));
    parsed = ParseSecureDatagram(d);
    ASSERT_TRUE(parsed && parsed->kind == DatagramKind::Cookie);
    EXPECT_EQ(parsed->reply, reply);
}

TEST(MessagesTest, TheHostTellsTheFirstFrameByLengthAndVersion)
{
    // Length and first byte decide together: 49 bytes starting with 2 are M1 and with 1 another
    // version, while 48 bytes are another version even when they start with 2.
    const struct {
        Buffer body;
        FirstFrameKind kind;
    } cases[] = {
        {Of(49, 2), FirstFrameKind::M1},           {Of(49, 1), FirstFrameKind::OtherVersion},
        {Of(48, 2), FirstFrameKind::OtherVersion},  // v1's message 1
        {Of(50, 2), FirstFrameKind::NotSecure},    {Of(6, 'h'), FirstFrameKind::NotSecure},
        {Of(0, 0), FirstFrameKind::NotSecure},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyFirstFrame(c.body), c.kind) << c.body.size();

    Message1 m1;
    m1.sid.fill(7);
    Buffer frame;
    AppendM1Frame(m1, frame);
    // The frame is the 49-byte body behind a two-byte length, high byte first: 0x0031 is 49.
    ASSERT_EQ(frame.size(), 51u);
    EXPECT_EQ(frame[0], 0x00);
    EXPECT_EQ(frame[1], 0x31);
    // The decoder takes the body alone, so the two length bytes are skipped.
    auto decoded = DecodeM1FrameBody(Bytes(frame).subspan(2));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, m1);
}

TEST(MessagesTest, TheClientTellsM2FromARefusalFromAnythingElse)
{
    EXPECT_EQ(ClassifyHostAnswer(Of(96, 0)).kind, HostAnswer::Kind::M2);
    // A refusal is a single byte whose value is the enumerator's own number; 0 and 4, tried below,
    // lie just outside the range.
    for (std::uint8_t r : {1, 2, 3}) {
        HostAnswer a = ClassifyHostAnswer(Buffer{r});
        EXPECT_EQ(a.kind, HostAnswer::Kind::Refused);
        EXPECT_EQ(static_cast<int>(a.refusal), r);
    }
    for (const Buffer& other : {Buffer{0}, Buffer{4}, Of(48, 0), Of(97, 0), Buffer{}})
        EXPECT_EQ(ClassifyHostAnswer(other).kind, HostAnswer::Kind::NotV2) << other.size();
    Buffer refusal;
    AppendRefusalFrame(Refusal::NoMoreAttempts, refusal);
    // Length 1 in two bytes, then NoMoreAttempts as 2.
    EXPECT_EQ(refusal, (Buffer{0, 1, 2}));
}

}  // namespace
