/*
 * Plays a UdpClient against a UdpHost through two lists of datagrams instead of sockets. What
 * either side wants sent goes through Take into toHost or toClient, and Deliver passes both lists
 * on in rounds until nothing is in flight. A test drops, delays or forges datagrams by changing
 * the lists between these steps, or by handing a datagram straight to a client. Time moves only
 * when a test moves it, so limits of seconds are checked at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Messages.h"
#include "SecureTestSupport.h"
#include "UdpClient.h"
#include "UdpHost.h"

namespace {

using namespace secure;
using namespace std::chrono_literals;
using Buffer = std::vector<std::uint8_t>;

const char* const SECRET = "48217730";
const Endpoint CLIENT{{127, 0, 0, 1}, 40000};

// Our client and our host, joined by lists of datagrams in flight that the
// test delivers, drops or adds to, on a clock of its own.
class UdpClientTest : public SecureTest {
protected:
    UdpClientTest() : host(std::make_unique<UdpHost>(AsBytes(SECRET), CookieKey())) {}

    void Begin()
    {
        UdpClient::Output out;
        client.Begin(now, out);
        Take(out);
    }
    // Collects one output into the fixture, so a test can look at everything since its start and
    // not just at the last call.
    void Take(UdpClient::Output& out)
    {
        for (Buffer& d : out.send)
            toHost.push_back(std::move(d));
        notices.insert(notices.end(), out.notices.begin(), out.notices.end());
        for (Buffer& d : out.delivered)
            clientGot.push_back(std::move(d));
        // Copied only when set, so a later output without a failure does not wipe out an earlier
        // one.
        if (out.failed)
            failed = out.failed;
    }
    void Take(UdpHost::Output& out)
    {
        for (OutgoingDatagram& d : out.send)
            if (d.to == CLIENT)
                toClient.push_back(std::move(d.bytes));
        for (Buffer& d : out.delivered)
            hostGot.push_back(std::move(d));
    }
    void ToClient(const Buffer& d)
    {
        UdpClient::Output out;
        client.Receive(d, now, out);
        Take(out);
    }
    // Delivers everything in flight, both ways, until nothing is left.
    void Deliver()
    {
        for (int round = 0; round < 20 && !(toHost.empty() && toClient.empty()); ++round) {
            // Both lists are taken before anything is delivered. Take adds the answers to the
            // members, which would otherwise grow while they are being looped over; those answers
            // go out in the next round.
            std::vector<Buffer> up = std::move(toHost), down = std::move(toClient);
            toHost.clear();
            toClient.clear();
            for (const Buffer& d : up) {
                UdpHost::Output out;
                host->Receive(CLIENT, d, Now{now, unixSeconds()}, out);
                Take(out);
            }
            for (const Buffer& d : down)
                ToClient(d);
        }
    }
    // Lets time pass in steps of a tenth of a second, with what falls due.
    void Pass(Clock::duration span)
    {
        // Stops at a failure, so that now then tells when it happened, to within one step of 100
        // ms.
        for (Clock::time_point end = now + span; now < end && !failed;) {
            now += 100ms;
            UdpClient::Output out;
            client.Expire(now, out);
            Take(out);
            UdpHost::Output hostOut;
            host->Expire(Now{now, unixSeconds()}, hostOut);
            Take(hostOut);
            Deliver();
        }
    }
    std::int64_t unixSeconds() const
    {
        // The wall clock follows the steady one in whole seconds: 2.5 s after the start it has
        // advanced by 2.
        return 1767000000 + std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
    }
    int Count(ClientNotice notice) const
    {
        return static_cast<int>(std::count(notices.begin(), notices.end(), notice));
    }
    bool Say(const char* text)
    {
        std::string plain(text);
        // The zero byte ends the message and is part of what is sent.
        plain.push_back('\0');
        UdpClient::Output out;
        bool sent = client.Send(AsBytes(plain), out);
        Take(out);
        // Delivers whatever is in flight, not only this message, so a handshake under way is
        // completed here too, even when the send was turned down.
        Deliver();
        return sent;
    }
    // A forged M2 for the client's attempt, as one who saw its M1 can send.
    Buffer ForgedM2(std::uint8_t fill) const
    {
        // The sid comes from lastM1, which a test must set first. With it the client takes the
        // datagram as an answer to its own attempt and has to check it; nothing in it proves the
        // secret.
        auto m1 = ParseSecureDatagram(lastM1);
        Message2 m2;
        m2.sid = m1->m1.sid;
        m2.yb = m1->m1.ya;  // any point of the curve
        m2.n1.fill(fill);
        Buffer d;
        EncodeM2Datagram(m2, d);
        return d;
    }

    Clock::time_point start = Clock::time_point(100s);
    Clock::time_point now = start;
    // Held by pointer so that a test can put a new host in its place, one that knows nothing of
    // the chats before it.
    std::unique_ptr<UdpHost> host;
    UdpClient client{AsBytes(SECRET)};
    std::vector<Buffer> toHost, toClient;
    std::vector<ClientNotice> notices;
    std::vector<Buffer> clientGot, hostGot;
    std::optional<ClientFailure> failed;
    Buffer lastM1;
};

TEST_F(UdpClientTest, TheHandshakeRunsAndLinesWaitUntilTheChatIsSecure)
{
    Begin();
    EXPECT_FALSE(client.Ready());
    // The line is refused, not kept for later: after the handshake the host gets "hello" alone.
    EXPECT_FALSE(Say("too early"));
    Deliver();
    ASSERT_TRUE(client.Ready());
    EXPECT_EQ(Count(ClientNotice::SecureChat), 1);
    EXPECT_EQ(Count(ClientNotice::Waiting), 0);
    EXPECT_TRUE(Say("hello"));
    ASSERT_EQ(hostGot.size(), 1u);
    UdpHost::Output out;
    ASSERT_TRUE(host->Send(AsBytes(std::string_view("back\0", 5)), out));
    Take(out);
    Deliver();
    ASSERT_EQ(clientGot.size(), 1u);
    EXPECT_FALSE(client.Deadline());
}

TEST_F(UdpClientTest, TwoForgedM2sDoNotEndTheHandshakeAndAThirdDoes)
{
    UdpClient other{AsBytes(SECRET)};
    UdpClient::Output out;
    other.Begin(now, out);
    lastM1 = out.send.front();
    for (std::uint8_t fill : {1, 2}) {
        UdpClient::Output more;
        other.Receive(ForgedM2(fill), now, more);
        EXPECT_FALSE(more.failed);
    }
    // The real host's answer still counts...
    UdpHost::Output hostOut;
    // The host answers a first M1 with a cookie instead of an M2. The client has to repeat its M1
    // with that cookie before the M2 comes, hence the two trips to the host.
    host->Receive(CLIENT, out.send.front(), Now{now, unixSeconds()}, hostOut);
    UdpClient::Output withCookie;
    other.Receive(hostOut.send.front().bytes, now, withCookie);
    ASSERT_EQ(withCookie.send.size(), 1u);
    hostOut = {};
    host->Receive(CLIENT, withCookie.send.front(), Now{now, unixSeconds()}, hostOut);
    UdpClient::Output m3;
    other.Receive(hostOut.send.front().bytes, now, m3);
    EXPECT_FALSE(m3.failed);
    ASSERT_EQ(m3.send.size(), 1u);
    EXPECT_EQ(m3.send.front().size(), UDP_M3_SIZE);

    // ...and a third forgery before it ends the handshake.
    UdpClient third{AsBytes(SECRET)};
    // Emptied so that front() below is the third client's own M1; forgeries made from the other
    // client's sid would not count against it.
    out = {};
    third.Begin(now, out);
    lastM1 = out.send.front();
    for (std::uint8_t fill : {1, 2, 3}) {
        UdpClient::Output more;
        third.Receive(ForgedM2(fill), now, more);
        EXPECT_EQ(more.failed.has_value(), fill == 3);
        if (more.failed) {
            EXPECT_EQ(*more.failed, ClientFailure::WrongSecretOrForged);
        }
    }
}

TEST_F(UdpClientTest, AnM2OfAnotherSidIsDroppedUnseen)
{
    Begin();
    lastM1 = toHost.front();
    Buffer forged = ForgedM2(7);
    // The sid starts after the first byte, and one changed bit makes it a sid the client never
    // sent.
    forged[1] ^= 1;  // the sid
    // Five are more than the three that end a handshake when their sid is right. The genuine M1 is
    // still in flight and is delivered afterwards.
    for (int i = 0; i < 5; ++i)
        ToClient(forged);
    EXPECT_FALSE(failed);
    Deliver();
    EXPECT_TRUE(client.Ready());
}

TEST_F(UdpClientTest, AWrongSecretEndsItWithinAboutTwoSeconds)
{
    host = std::make_unique<UdpHost>(AsBytes("11112222"), CookieKey());
    Begin();
    Deliver();
    // An M2 that does not check out may be forged, so the client does not give up on it at once
    // but goes on for a while.
    EXPECT_FALSE(failed);
    Pass(3s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, ClientFailure::WrongSecretOrForged);
    // Two seconds and one step of Pass.
    EXPECT_LE(now - start, 2100ms);
    EXPECT_EQ(Count(ClientNotice::Waiting), 1);
}

TEST_F(UdpClientTest, NoAnswerEndsAfterTenSecondsSayingWhy)
{
    for (bool firstVersion : {false, true}) {
        UdpClient alone{AsBytes(SECRET)};
        UdpClient::Output out;
        Clock::time_point t = start;
        alone.Begin(t, out);
        // The first M1 is already in the count, which starts at 1.
        out = {};
        int m1s = 1, waiting = 0, v1 = 0;
        std::optional<ClientFailure> end;
        for (int step = 0; step < 200 && !end; ++step) {
            // Half a second in, three datagrams come in place of an answer. They bring one notice
            // between them and do not shorten the wait; they only change the reason given at the
            // end.
            if (firstVersion && step == 5) {
                for (int i = 0; i < 3; ++i)
                    alone.Receive(Buffer{2, 0, 0}, t, out);
            }
            t += 100ms;
            alone.Expire(t, out);
            m1s += static_cast<int>(out.send.size());
            waiting += static_cast<int>(
                std::count(out.notices.begin(), out.notices.end(), ClientNotice::Waiting));
            v1 += static_cast<int>(std::count(out.notices.begin(), out.notices.end(),
                                              ClientNotice::HostAnotherVersion));
            end = out.failed;
            out = {};
        }
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, firstVersion ? ClientFailure::AnotherVersion : ClientFailure::NoAnswer);
        EXPECT_EQ(t - start, 10s);
        // The first goes out at 0 s and the others at 1 to 9 s; at 10 s the limit ends the attempt
        // instead of sending an eleventh.
        EXPECT_EQ(m1s, 10);  // one a second
        EXPECT_EQ(waiting, 1);
        EXPECT_EQ(v1, firstVersion ? 1 : 0);
    }
}

TEST_F(UdpClientTest, AHostStartedAgainGetsANewSecureChat)
{
    Begin();
    Deliver();
    ASSERT_TRUE(client.Ready());
    ASSERT_TRUE(Say("before"));
    host = std::make_unique<UdpHost>(AsBytes(SECRET), CookieKey());
    // The new host knows no chat: its answer starts a new handshake, which
    // it then takes.
    ASSERT_TRUE(Say("lost"));
    // All of this happened inside the one call to Say: the line reached a host without the chat,
    // its answer came back, and the new handshake ran to its end.
    EXPECT_EQ(Count(ClientNotice::NoSuchChat), 1);
    EXPECT_EQ(Count(ClientNotice::SecureChat), 2);
    ASSERT_TRUE(client.Ready());
    hostGot.clear();
    ASSERT_TRUE(Say("after"));
    ASSERT_EQ(hostGot.size(), 1u);
}

TEST_F(UdpClientTest, AForgedNoSuchChatOnlyLeadsToAHandshakeThatSucceeds)
{
    Begin();
    Deliver();
    ASSERT_TRUE(client.Ready());
    // This one byte carries no proof of who sent it, so the client may only start a new handshake
    // on it and must keep the old session meanwhile.
    ToClient(Buffer{0x26});
    EXPECT_FALSE(client.Ready());  // lines wait for the new session
    // Until the new one authenticates, the old one still opens.
    std::vector<Buffer> inFlight = std::move(toHost);
    toHost.clear();
    UdpHost::Output out;
    ASSERT_TRUE(host->Send(AsBytes(std::string_view("old\0", 4)), out));
    Take(out);
    Deliver();
    EXPECT_EQ(clientGot.size(), 1u);
    toHost = std::move(inFlight);
    Deliver();
    EXPECT_TRUE(client.Ready());
    EXPECT_EQ(Count(ClientNotice::SecureChat), 2);
    hostGot.clear();
    ASSERT_TRUE(Say("new keys"));
    EXPECT_EQ(hostGot.size(), 1u);
}

}  // namespace
