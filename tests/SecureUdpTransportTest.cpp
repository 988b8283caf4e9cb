// Secure mode's UDP host and client behind the loop's seam, each on a
// stand-in endpoint, the datagrams between them carried by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SecureTestSupport.h"
#include "SecureTexts.h"
#include "SecureUdpClient.h"
#include "SecureUdpHost.h"
#include "StandInEndpoint.h"

namespace {

using namespace std::chrono_literals;

// 0x7F000001 is 127.0.0.1. Address and port are both turned to network order here, so the tests
// can write plain port numbers.
sock::Address At(std::uint16_t port)
{
    return sock::Address::IPv4(sock::HostToNetwork32(0x7F000001), sock::HostToNetwork16(port));
}

const sock::Address HOST = At(5000);
const sock::Address CLIENT = At(40000);
const char* const SECRET = "48217730";

class SecureUdpTransportTest : public SecureTest {
protected:
    // The client begins, and its handshake with the host runs to its end.
    void Handshake()
    {
        LazyNow now;
        Transport::News news(clientShown);
        client.Begin(now, news);
        Deliver();
    }
    // Carries what each side sent to the other, until nothing is in flight.
    void Deliver()
    {
        for (int round = 0; round < 20; ++round) {
            auto up = std::move(clientEnd.sent);
            auto down = std::move(hostEnd.sent);
            clientEnd.sent.clear();
            hostEnd.sent.clear();
            if (up.empty() && down.empty())
                return;
            for (auto& d : up) {
                if (!(d.to == HOST))
                    continue;
                LazyNow now;
                Transport::News news(hostShown);
                host.Received(d.bytes.data(), static_cast<std::int32_t>(d.bytes.size()), CLIENT,
                              now, news);
            }
            for (auto& d : down) {
                if (!(d.to == CLIENT))
                    continue;
                LazyNow now;
                Transport::News news(clientShown);
                client.Received(d.bytes.data(), static_cast<std::int32_t>(d.bytes.size()), HOST,
                                now, news);
                if (news.verdict == Transport::Verdict::Fail)
                    clientFailed = true;
            }
        }
    }
    static bool Has(const std::vector<ShownLine>& shown, const std::string& text)
    {
        for (const ShownLine& line : shown)
            if (line.text == text)
                return true;
        return false;
    }

    // The endpoints stand before the transports built on them: members are constructed in this
    // order and destroyed in reverse, so each transport has its endpoint for its whole life.
    StandInEndpoint hostEnd{NetRole::Host, sock::Address{}};
    StandInEndpoint clientEnd{NetRole::Client, HOST};
    SecureUdpHost host{hostEnd, AsBytes(SECRET)};
    SecureUdpClient client{clientEnd, AsBytes(SECRET)};
    std::vector<ShownLine> hostShown, clientShown;
    bool clientFailed = false;
};

TEST_F(SecureUdpTransportTest, TheTwoEndsChatAndSayWhenTheChatIsSecure)
{
    LazyNow now;
    Transport::News news(clientShown);
    // Begin puts the client's first datagram in its list, but the client isn't ready until Deliver
    // has carried the handshake both ways.
    client.Begin(now, news);
    EXPECT_FALSE(client.Ready());
    Deliver();
    ASSERT_TRUE(client.Ready());
    ASSERT_TRUE(host.Ready());
    EXPECT_TRUE(Has(hostShown, "* Secure chat with 127.0.0.1:40000")) << hostShown.size();
    EXPECT_TRUE(Has(clientShown, "* Secure chat with 127.0.0.1:5000")) << clientShown.size();

    // The count includes the closing zero: five letters and one make 6. The other side shows the
    // text without it.
    std::int32_t count = 6;
    ASSERT_EQ(client.Send("hello", count), 0);
    EXPECT_EQ(count, 6);
    Deliver();
    EXPECT_TRUE(Has(hostShown, "hello"));
    count = 4;
    ASSERT_EQ(host.Send("hey", count), 0);
    Deliver();
    EXPECT_TRUE(Has(clientShown, "hey"));
}

// The peer holds the secret, yet its line ends still start lines of their
// own, each marked as the peer's (the TCP ends show their plaintexts the
// same way, through the same PlaintextLines).
TEST_F(SecureUdpTransportTest, EachLineASealedMessageHoldsIsAReceivedLineOfItsOwn)
{
    LazyNow now;
    Transport::News news(clientShown);
    client.Begin(now, news);
    Deliver();
    ASSERT_TRUE(client.Ready() && host.Ready());
    hostShown.clear();
    clientShown.clear();

    const std::string forged =
        "hello\n<you> I never typed this\r\n* Client 10.9.8.7:4444 "
        "connected\n\ncr\rstays\n";
    const std::vector<ShownLine> expected = {
        {LineKind::Received, "hello"},
        {LineKind::Received, "<you> I never typed this"},
        {LineKind::Received, "* Client 10.9.8.7:4444 connected"},
        {LineKind::Received, ""},
        {LineKind::Received, "cr^Mstays"},
    };
    std::int32_t count = static_cast<std::int32_t>(forged.size()) + 1;
    ASSERT_EQ(client.Send(forged.c_str(), count), 0);
    count = static_cast<std::int32_t>(forged.size()) + 1;
    ASSERT_EQ(host.Send(forged.c_str(), count), 0);
    Deliver();
    EXPECT_EQ(hostShown, expected);
    EXPECT_EQ(clientShown, expected);
}

TEST_F(SecureUdpTransportTest, AClientWithTheWrongSecretEndsAtTheThirdFailingM2)
{
    // This client takes over clientEnd. The fixture's own client is never begun here, so the
    // datagrams found there come from this one.
    SecureUdpClient wrong{clientEnd, AsBytes("00000000")};
    LazyNow now;
    Transport::News news(clientShown);
    wrong.Begin(now, news);
    // The host's cookie, then its M2 to the M1 that carries it.
    std::string m2;
    // The first round brings the cookie and the second the M2. The M2 is recognised by its size
    // and held back, while other answers go straight to the client, which needs the cookie to send
    // its next M1.
    for (int round = 0; round < 2; ++round) {
        auto up = std::move(clientEnd.sent);
        clientEnd.sent.clear();
        for (auto& d : up) {
            Transport::News hostNews(hostShown);
            host.Received(d.bytes.data(), static_cast<std::int32_t>(d.bytes.size()), CLIENT, now,
                          hostNews);
        }
        auto down = std::move(hostEnd.sent);
        hostEnd.sent.clear();
        for (auto& d : down) {
            if (d.bytes.size() == secure::UDP_M2_SIZE)
                m2 = d.bytes;
            else
                wrong.Received(d.bytes.data(), static_cast<std::int32_t>(d.bytes.size()), HOST, now,
                               news);
        }
    }
    ASSERT_EQ(m2.size(), secure::UDP_M2_SIZE);
    // The same M2 comes again to each resend of the M1, a second apart.
    for (int i = 1; i <= 3; ++i) {
        // A fresh News for each delivery makes the verdict that of this datagram alone: the first
        // two failing M2s must leave the attempt running, and the third must end it.
        Transport::News got(clientShown);
        wrong.Received(m2.data(), static_cast<std::int32_t>(m2.size()), HOST, now, got);
        ASSERT_EQ(got.verdict == Transport::Verdict::Fail, i == 3) << i;
    }
    EXPECT_EQ(clientShown.back().text,
              "Secure handshake failed: wrong secret (or the host's answers were forged)");
    EXPECT_FALSE(Has(clientShown, "* Secure chat with 127.0.0.1:5000"));
}

// A stranger's datagrams from the host's own address and port, which a
// test on loopback cannot send without raw sockets: whatever comes and
// however many, before the chat or during it, the client does not end,
// and its lines go on.
TEST_F(SecureUdpTransportTest, DatagramsSpoofedFromTheHostsAddressEndNothing)
{
    const std::string spoofed[] = {std::string(1, '\x26'), std::string("\x02\0\0", 3),
                                   std::string(49, '\x01'), std::string(33, '\x27')};
    auto flood = [&] {
        for (const std::string& d : spoofed) {
            for (int i = 0; i < 200; ++i) {
                LazyNow now;
                Transport::News news(clientShown);
                std::string bytes = d;
                client.Received(bytes.data(), static_cast<std::int32_t>(bytes.size()), HOST, now,
                                news);
                ASSERT_EQ(news.verdict, Transport::Verdict::GoOn);
            }
        }
    };
    LazyNow now;
    Transport::News news(clientShown);
    client.Begin(now, news);
    flood();
    Deliver();
    ASSERT_TRUE(client.Ready());
    flood();
    EXPECT_TRUE(client.Ready());
    std::int32_t count = 6;
    ASSERT_EQ(client.Send("still", count), 0);
    Deliver();
    EXPECT_TRUE(Has(hostShown, "still"));
    EXPECT_FALSE(clientFailed);
    EXPECT_EQ(std::count_if(clientShown.begin(), clientShown.end(),
                            [](const ShownLine& l) {
                                return l.text ==
                                       "* The host does not know this chat; starting again";
                            }),
              1);
    // Everything went and was acknowledged: the end has nothing to say.
    std::vector<ShownLine> last;
    Transport::News ending(last);
    client.Ending(ending);
    EXPECT_TRUE(last.empty());
}

// A host that never acknowledges (0.4.0): the end of the chat counts the
// lines that may not have reached it.
TEST_F(SecureUdpTransportTest, TheEndCountsTheLinesNoAcknowledgementCovered)
{
    Handshake();
    ASSERT_TRUE(client.Ready());
    for (const char* line : {"one", "two"}) {
        std::int32_t count = 4;
        ASSERT_EQ(client.Send(line, count), 0);
        std::vector<ShownLine> last;
        Transport::News ending(last);
        client.Ending(ending);
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(last[0].text, std::string("* Not sent: ") +
                                    (line[1] == 'n' ? "1 line" : "2 lines") +
                                    " may not have reached the host");
    }
}

TEST_F(SecureUdpTransportTest, RefusalsCoalesceByKindAndTheClientHearsOnlyItsHost)
{
    LazyNow now;
    for (std::uint16_t port = 1; port <= 5; ++port) {
        std::string plain = "hello";
        Transport::News news(hostShown);
        host.Received(plain.data(), 5, At(port), now, news);
    }
    std::string v1(49, '\x01');
    Transport::News news(hostShown);
    host.Received(v1.data(), 49, At(9), now, news);
    ASSERT_EQ(hostShown.size(), 4u);
    for (int port = 1; port <= 3; ++port)
        EXPECT_EQ(hostShown[port - 1].text,
                  "* Refused 127.0.0.1:" + std::to_string(port) + ": not a secure client");
    EXPECT_EQ(hostShown[3].text, "* Refused 127.0.0.1:9: another version");
    EXPECT_TRUE(host.Due());  // the sum of the rest
    EXPECT_TRUE(hostEnd.sent.empty());

    // A cookie from elsewhere is not the host's.
    Transport::News clientNews(clientShown);
    client.Begin(now, clientNews);
    clientEnd.sent.clear();
    std::string cookie(33, '\x25');
    client.Received(cookie.data(), 33, At(5001), now, clientNews);
    EXPECT_TRUE(clientEnd.sent.empty());
}

// An idle client keeps its NAT binding: 25 s after it last sent, an empty
// message sealed like any other, which the host takes without a line; a
// line typed meanwhile puts the next one off.
TEST_F(SecureUdpTransportTest, AnIdleClientSendsAnEmptyMessageEvery25Seconds)
{
    Handshake();
    ASSERT_TRUE(client.Ready());
    ASSERT_TRUE(client.Due().has_value());
    const auto sentAt = *client.Due() - 25s;

    // Due at 25 s, not sooner.
    EXPECT_EQ(*client.Due(), sentAt + 25s);
    LazyNow early(sentAt + 24s);
    Transport::News none(clientShown);
    client.Expire(early, none);
    EXPECT_TRUE(clientEnd.sent.empty());

    const std::size_t hostLines = hostShown.size();
    LazyNow due(sentAt + 25s);
    Transport::News news(clientShown);
    client.Expire(due, news);
    ASSERT_EQ(clientEnd.sent.size(), 1u);
    const std::size_t sealedSize = clientEnd.sent[0].bytes.size();
    Deliver();
    EXPECT_EQ(hostShown.size(), hostLines) << hostShown.back().text;
    EXPECT_TRUE(host.Ready());
    // The next is due 25 s after this one.
    EXPECT_EQ(*client.Due(), sentAt + 50s);

    // A typed line is as good as an empty message, and goes out as ever:
    // longer than the empty one. It is sent at the clock's own time.
    const auto typedAt = std::chrono::steady_clock::now();
    std::int32_t count = 3;
    ASSERT_EQ(client.Send("hi", count), 0);
    ASSERT_EQ(clientEnd.sent.size(), 1u);
    EXPECT_GT(clientEnd.sent[0].bytes.size(), sealedSize);
    Deliver();
    EXPECT_TRUE(Has(hostShown, "hi"));
    EXPECT_GE(*client.Due(), typedAt + 25s);
}

}  // namespace
