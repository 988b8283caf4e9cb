/*
 * Drives TcpClient by hand, against a real TcpHost or made-up answers, with frames passed as
 * buffers and time passed as a value. Begin comes first and gives the M1 to send; Frame then takes
 * each answer, and Closed or Expire stands for an answer that did not come. Results arrive in an
 * Output, which ends up with either secure set or a reason in failed. The tests clear it between
 * steps so that an old result is not read as a new one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Messages.h"
#include "SecureTestSupport.h"
#include "TcpClient.h"
#include "TcpHost.h"

namespace {

using namespace secure;
using namespace std::chrono_literals;
using Buffer = std::vector<std::uint8_t>;

const char* const SECRET = "48217730";

Buffer Body(Bytes frame)
{
    // Frame takes a body without the two-byte length in front of it. A frame shorter than two
    // bytes would make this range invalid.
    return Buffer(frame.begin() + 2, frame.end());
}

class TcpClientTest : public SecureTest {
protected:
    // Runs our client against our host (one connection) until neither has
    // more to say; the client's last output.
    TcpClient::Output Run(TcpClient& client, TcpHost& host)
    {
        TcpClient::Output out;
        client.Begin(now, out);
        TcpHost::Output hostOut;
        host.Accepted(1, Endpoint{{127, 0, 0, 1}, 5000}, Now{now, 0}, hostOut);
        // A full handshake takes two rounds, M1 for M2 and then M3 for the confirmation. The limit
        // of four keeps an exchange that never settles from hanging the test.
        for (int round = 0; round < 4 && !out.send.empty() && !out.failed; ++round) {
            // The frame has to be moved out before the reset on the next line, which would lose
            // it.
            Buffer frame = std::move(out.send);
            out = {};
            hostOut = {};
            host.Frame(1, Body(frame), hostOut);
            // When the host stays silent the caller gets the cleared output, with neither secure
            // nor failed set.
            if (hostOut.actions.empty())
                break;
            client.Frame(Body(hostOut.actions.back().bytes), out);
        }
        return out;
    }

    // Our client against our host until the client's M3 is out: an M2
    // that authenticated, and the confirmation still to come.
    void UpToM3(TcpClient& client, TcpHost& host)
    {
        TcpClient::Output out;
        client.Begin(now, out);
        TcpHost::Output hostOut;
        host.Accepted(1, Endpoint{{127, 0, 0, 1}, 5000}, Now{now, 0}, hostOut);
        host.Frame(1, Body(out.send), hostOut);
        // A failed assertion leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(hostOut.actions.size(), 1u);
        out = {};
        client.Frame(Body(hostOut.actions[0].bytes), out);
        ASSERT_FALSE(out.failed);
        ASSERT_FALSE(out.send.empty());
    }

    Clock::time_point now = Clock::time_point(50s);
};

TEST_F(TcpClientTest, OurClientAndOurHostMakeOneSession)
{
    TcpClient client(AsBytes(SECRET));
    TcpHost host(AsBytes(SECRET));
    TcpClient::Output out = Run(client, host);
    EXPECT_TRUE(out.secure);
    EXPECT_FALSE(out.failed);
    ASSERT_TRUE(client.Chat());
    // A deadline left over from the handshake could later end a working chat.
    EXPECT_FALSE(client.Deadline());
}

TEST_F(TcpClientTest, AWrongSecretIsToldAndCostsTheHostOneAttempt)
{
    TcpClient client(AsBytes("12345678"));
    TcpHost host(AsBytes(SECRET));
    TcpClient::Output out = Run(client, host);
    ASSERT_TRUE(out.failed);
    EXPECT_EQ(*out.failed, ClientFailure::WrongSecret);
    TcpHost::Output hostOut;
    // The client failed on the M2 and no M3 reached the host, so the close is what turns the
    // pending attempt into a failed one.
    host.Closed(1, hostOut);
    EXPECT_EQ(host.Budget().Failed(), 1);
}

TEST_F(TcpClientTest, AHostThatClosesAfterAnAuthenticM2IsNotCalledOneWithoutASecret)
{
    TcpClient client(AsBytes(SECRET));
    TcpHost host(AsBytes(SECRET));
    ASSERT_NO_FATAL_FAILURE(UpToM3(client, host));
    TcpClient::Output out;
    client.Closed(out);  // another client got in first
    ASSERT_TRUE(out.failed);
    EXPECT_EQ(*out.failed, ClientFailure::HostEndedHandshake);
}

TEST_F(TcpClientTest, EachAnswerOtherThanM2EndsTheHandshakeWithItsReason)
{
    // A one-byte body is a refusal code. The 48-byte and two-byte bodies fit neither a refusal nor
    // the 96-byte M2, so they get the reason that leaves both explanations open.
    const struct {
        Buffer body;
        ClientFailure failure;
    } cases[] = {
        {Buffer{1}, ClientFailure::Busy},
        {Buffer{2}, ClientFailure::NoMoreAttempts},
        {Buffer{3}, ClientFailure::AnotherVersion},
        {Buffer(48, 0), ClientFailure::NoSecretOrOtherVersion},  // a first-version host
        {Buffer{'h', 'i'}, ClientFailure::NoSecretOrOtherVersion},
    };
    for (const auto& c : cases) {
        TcpClient client(AsBytes(SECRET));
        TcpClient::Output out;
        client.Begin(now, out);
        // Two bytes of length and a 49-byte M1.
        ASSERT_EQ(out.send.size(), 51u);
        out = {};
        client.Frame(c.body, out);
        ASSERT_TRUE(out.failed) << c.body.size();
        EXPECT_EQ(*out.failed, c.failure) << c.body.size();
    }
}

TEST_F(TcpClientTest, ACloseOrTenSecondsBeforeTheChatIsSecureEndIt)
{
    TcpClient closed(AsBytes(SECRET)), silent(AsBytes(SECRET));
    TcpClient::Output out;
    // Nothing is due while the connect is under way: its own limit runs.
    EXPECT_FALSE(silent.Deadline());
    silent.Expire(now + 60s, out);
    EXPECT_FALSE(out.failed);
    closed.Begin(now, out);
    silent.Begin(now, out);
    out = {};
    closed.Closed(out);
    ASSERT_TRUE(out.failed);
    EXPECT_EQ(*out.failed, ClientFailure::NoSecretOrOtherVersion);

    // The limit runs from Begin and is inclusive: 9 s ends nothing, exactly 10 s does.
    EXPECT_EQ(silent.Deadline(), now + 10s);
    out = {};
    silent.Expire(now + 9s, out);
    EXPECT_FALSE(out.failed);
    silent.Expire(now + 10s, out);
    ASSERT_TRUE(out.failed);
    EXPECT_EQ(*out.failed, ClientFailure::NoAnswerInTime);
}

// An M2 that authenticated at the last moment: the client waits 3 s more
// for the confirmation, since leaving now would spend the host's attempt.
TEST_F(TcpClientTest, AnM2ThatAuthenticatedGivesTheConfirmationThreeSecondsMore)
{
    TcpClient client(AsBytes(SECRET));
    TcpHost host(AsBytes(SECRET));
    ASSERT_NO_FATAL_FAILURE(UpToM3(client, host));
    TcpClient::Output out;
    // UpToM3 begins at now and lets no time pass, so 13 s is the usual 10 s and the 3 s more.
    EXPECT_EQ(client.Deadline(), now + 13s);
    client.Expire(now + 12s, out);
    EXPECT_FALSE(out.failed);
    client.Expire(now + 13s, out);
    ASSERT_TRUE(out.failed);
    EXPECT_EQ(*out.failed, ClientFailure::HostEndedHandshake);
}

}  // namespace
