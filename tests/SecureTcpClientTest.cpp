// Secure mode's TCP client behind the loop's seam on a stand-in endpoint,
// against the host's state machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SecureTcpClient.h"
#include "SecureTestSupport.h"
#include "StandInEndpoint.h"
#include "TcpHost.h"
#include "Messages.h"

namespace {

const char* const SECRET = "48217730";
const sock::Address HOST =
    sock::Address::IPv4(sock::HostToNetwork32(0x7F000001), sock::HostToNetwork16(5000));

// Joins a client and a host state machine in memory: FromClient takes what the client wrote to the
// endpoint, ToClient hands it bytes as if received, and Shake carries frames between the two until
// the host yields a session.
class SecureTcpClientTest : public SecureTest {
protected:
    SecureTcpClientTest() { end.state = NetState::TcpConnected; }

    // The client's stream so far, cut into frame bodies.
    std::vector<std::vector<std::uint8_t>> FromClient()
    {
        for (auto& d : end.sent)
            frames.Feed(AsBytes(d.bytes));
        // The decoder has these bytes now; left here, the next call would feed them twice.
        end.sent.clear();
        std::vector<std::vector<std::uint8_t>> bodies;
        std::vector<std::uint8_t> body;
        for (int i = 0; i < 16 && frames.Next(body) == secure::FrameResult::Frame; ++i)
            bodies.push_back(body);
        return bodies;
    }
    void ToClient(const std::vector<std::uint8_t>& bytes)
    {
        std::string copy(bytes.begin(), bytes.end());
        LazyNow now;
        Transport::News news(shown);
        client.Received(copy.data(), static_cast<std::int32_t>(copy.size()), HOST, now, news);
        // Each call has its own News, so the failure is kept in a flag that later calls don't
        // clear.
        if (news.verdict == Transport::Verdict::Fail)
            failed = true;
    }
    // Runs the handshake with the host's state machine; its session.
    std::optional<secure::Session> Shake()
    {
        LazyNow now;
        Transport::News news(shown);
        client.Begin(now, news);
        secure::TcpHost::Output out;
        host.Accepted(1, secure::Endpoint{{127, 0, 0, 1}, 40000}, secure::Now{}, out);
        // The first round carries M1 to the host and M2 back; the client's M3 then waits in the
        // endpoint for the second round, which yields the chat. The third is spare, and the bound
        // ends a handshake that stalls.
        for (int round = 0; round < 3; ++round) {
            for (auto& body : FromClient()) {
                out = {};
                host.Frame(1, body, out);
                // The host's last frame must reach the client before the session is returned, or
                // the client would not be ready.
                for (auto& action : out.actions)
                    ToClient(action.bytes);
                if (out.chat)
                    return std::move(out.chat);
            }
        }
        return std::nullopt;
    }
    bool Shown(const std::string& text) const
    {
        for (const ShownLine& line : shown)
            if (line.text == text)
                return true;
        return false;
    }

    StandInEndpoint end{NetRole::Client, HOST};
    // Holds on to the endpoint, so it has to be declared after it.
    SecureTcpClient client{end, AsBytes(SECRET)};
    secure::TcpHost host{AsBytes(SECRET)};
    secure::FrameDecoder frames;
    std::vector<ShownLine> shown;
    bool failed = false;
};

TEST_F(SecureTcpClientTest, AfterTheHandshakeEachLineIsASealedFrame)
{
    auto hostSession = Shake();
    ASSERT_TRUE(hostSession);
    ASSERT_TRUE(client.Ready());
    EXPECT_TRUE(Shown("* Secure chat with 127.0.0.1:5000"));
    // Counts the terminating NUL, which travels inside the sealed frame.
    std::int32_t count = 3;
    ASSERT_EQ(client.Send("hi", count), 0);
    auto bodies = FromClient();
    ASSERT_EQ(bodies.size(), 1u);
    std::vector<std::uint8_t> plain;
    ASSERT_TRUE(secure::OpenFrame(*hostSession, 0, bodies[0], plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), std::string("hi\0", 3));

    std::vector<std::uint8_t> frame;
    // Number 0 in this direction went to the host's confirmation during the handshake, so chat
    // frames start at 1.
    ASSERT_TRUE(secure::SealFrame(*hostSession, 1, AsBytes(std::string_view("back\0", 5)), frame));
    ToClient(frame);
    EXPECT_TRUE(Shown("back"));
    // The host holds the secret, yet its line ends start lines of the
    // peer's, as every message's do.
    frame.clear();
    shown.clear();
    ASSERT_TRUE(secure::SealFrame(*hostSession, 2,
                                  AsBytes(std::string_view("a\n<you> b\r\n\0", 12)), frame));
    ToClient(frame);
    EXPECT_EQ(shown,
              std::vector<ShownLine>({{LineKind::Received, "a"}, {LineKind::Received, "<you> b"}}));
    // A changed byte: dropped, and the stream ends.
    frame.clear();
    ASSERT_TRUE(secure::SealFrame(*hostSession, 3, AsBytes(std::string_view("x\0", 2)), frame));
    // The length in front is untouched, so the frame still arrives whole and only its
    // authentication fails.
    frame.back() ^= 1;
    ToClient(frame);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(Shown("* Dropped 1 messages that failed authentication"));
}

TEST_F(SecureTcpClientTest, ARefusalOrACloseBeforeM2EndsTheClientWithItsReason)
{
    LazyNow now;
    Transport::News news(shown);
    client.Begin(now, news);
    // A two-byte length of 1, then the body: refusal code 1.
    ToClient({0, 1, 1});
    EXPECT_TRUE(failed);
    EXPECT_EQ(shown.back().text, "Secure handshake failed: the host is busy with another client");

    SecureTcpClient other{end, AsBytes(SECRET)};
    other.Begin(now, news);
    // A fresh News, so the verdict checked below comes from Lost alone.
    Transport::News lost(shown);
    EXPECT_TRUE(other.Lost(now, lost));
    EXPECT_EQ(lost.verdict, Transport::Verdict::Fail);
    EXPECT_EQ(shown.back().text,
              "Secure handshake failed: the host does not use a secret, or another version");
}

}  // namespace
