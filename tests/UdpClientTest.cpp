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
    void Take(UdpClient::Output& out)
    {
        for (Buffer& d : out.send)
            toHost.push_back(std::move(d));
        notices.insert(notices.end(), out.notices.begin(), out.notices.end());
        for (Buffer& d : out.delivered)
            clientGot.push_back(std::move(d));
        if (out.failed)
            failed = out.failed;
        if (out.sideFailed)
            sideFailed.push_back(*out.sideFailed);
        noSuchChatMore += out.noSuchChatMore;
    }
    void Take(UdpHost::Output& out)
    {
        for (OutgoingDatagram& d : out.send)
            if (d.to == CLIENT && !(hostAcksLost && d.bytes[0] == 0x27))
                toClient.push_back(std::move(d.bytes));
        for (Buffer& d : out.delivered)
            hostGot.push_back(std::move(d));
        hostNotices.insert(hostNotices.end(), out.notices.begin(), out.notices.end());
    }
    // What is in flight to the host, delivered; what it answers stays in
    // flight.
    void Up()
    {
        std::vector<Buffer> up = std::move(toHost);
        toHost.clear();
        for (const Buffer& d : up) {
            UdpHost::Output out;
            host->Receive(CLIENT, d, Now{now, unixSeconds()}, out);
            Take(out);
        }
    }
    void Down()
    {
        std::vector<Buffer> down = std::move(toClient);
        toClient.clear();
        for (const Buffer& d : down)
            ToClient(d);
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
            std::vector<Buffer> up = std::move(toHost), down = std::move(toClient);
            toHost.clear();
            toClient.clear();
            for (const Buffer& d : up) {
                if (d[0] == 0x21)
                    ++m1sSent;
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
        return 1767000000 + std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
    }
    int Count(ClientNotice notice) const
    {
        return static_cast<int>(std::count(notices.begin(), notices.end(), notice));
    }
    bool Say(const char* text)
    {
        std::string plain(text);
        plain.push_back('\0');
        UdpClient::Output out;
        bool sent = client.Send(AsBytes(plain), now, out);
        Take(out);
        Deliver();
        return sent;
    }
    // A forged M2 for the client's attempt, as one who saw its M1 can send.
    Buffer ForgedM2(std::uint8_t fill) const
    {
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
    std::unique_ptr<UdpHost> host;
    UdpClient client{AsBytes(SECRET)};
    std::vector<Buffer> toHost, toClient;
    std::vector<ClientNotice> notices;
    std::vector<Buffer> clientGot, hostGot;
    std::optional<ClientFailure> failed;
    std::vector<ClientFailure> sideFailed;
    std::vector<HostNotice> hostNotices;
    int noSuchChatMore = 0;
    int m1sSent = 0;
    // The host's acknowledgements never arrive, as from a host of 0.4.0.
    bool hostAcksLost = false;
    Buffer lastM1;
};

int Shown(const std::vector<Buffer>& got, const char* text)
{
    std::string line = std::string(text) + '\0';
    return static_cast<int>(std::count_if(got.begin(), got.end(), [&](const Buffer& b) {
        return std::string(b.begin(), b.end()) == line;
    }));
}

// What a stranger can send from the host's address.
const Buffer NO_SUCH_CHAT{0x26};
const Buffer FIRST_VERSION{2, 0, 0};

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

TEST_F(UdpClientTest, AForgedNoSuchChatStartsOneSideHandshakeWhileLinesGoOnInTheOldSession)
{
    Begin();
    Deliver();
    ASSERT_TRUE(client.Ready());
    int before = m1sSent;
    for (int i = 0; i < 50; ++i)
        ToClient(NO_SUCH_CHAT);
    EXPECT_EQ(Count(ClientNotice::NoSuchChat), 1);
    // The side handshake's M1 is held back: lines go on meanwhile.
    std::vector<Buffer> inFlight = std::move(toHost);
    toHost.clear();
    ASSERT_EQ(inFlight.size(), 1u);
    EXPECT_TRUE(client.Ready());
    ASSERT_TRUE(Say("during"));
    EXPECT_EQ(Shown(hostGot, "during"), 1);
    UdpHost::Output out;
    ASSERT_TRUE(host->Send(AsBytes(std::string_view("old\0", 4)), out));
    Take(out);
    Deliver();
    EXPECT_EQ(Shown(clientGot, "old"), 1);
    toHost = std::move(inFlight);
    Deliver();
    EXPECT_EQ(m1sSent - before, 2);  // one M1, and again with its cookie
    EXPECT_EQ(Count(ClientNotice::SecureChat), 2);
    ASSERT_TRUE(Say("new keys"));
    EXPECT_EQ(Shown(hostGot, "new keys"), 1);
    EXPECT_EQ(Shown(hostGot, "during"), 1);
    EXPECT_EQ(client.Unacknowledged(), 0u);
    EXPECT_FALSE(failed);
    // The rest of the flood, just after the new session is up, starts no
    // other handshake; one long after it does.
    for (int i = 0; i < 50; ++i)
        ToClient(NO_SUCH_CHAT);
    EXPECT_EQ(Count(ClientNotice::NoSuchChat), 1);
    now += UdpClient::SIDE_SETTLES;
    ToClient(NO_SUCH_CHAT);
    EXPECT_EQ(Count(ClientNotice::NoSuchChat), 2);
}

// Before any session nothing unauthenticated ends the handshake early: it
// is only remembered for the reason given at 10 s.
TEST_F(UdpClientTest, StrangersDatagramsDoNotEndTheFirstHandshake)
{
    for (const Buffer& spoofed : {NO_SUCH_CHAT, FIRST_VERSION, Buffer{0x24, 1, 2}, Buffer{}}) {
        client = UdpClient(AsBytes(SECRET));
        Begin();
        for (int i = 0; i < 100; ++i)
            ToClient(spoofed);
        EXPECT_FALSE(failed);
        EXPECT_EQ(Count(ClientNotice::NoSuchChat), 0);
        Deliver();
        EXPECT_TRUE(client.Ready());
        notices.clear();
    }
}

TEST_F(UdpClientTest, ASideHandshakeThatFailsWithAWrongSecretIsToldOnceAndNoneStartsAgain)
{
    Begin();
    Deliver();
    ASSERT_TRUE(Say("to the first"));
    // Started again with another secret: every line is answered "no such
    // chat".
    host = std::make_unique<UdpHost>(AsBytes("11112222"), CookieKey());
    ASSERT_TRUE(Say("to the second"));
    Pass(5s);
    ASSERT_EQ(sideFailed, std::vector{ClientFailure::WrongSecretOrForged});
    EXPECT_FALSE(failed);
    EXPECT_TRUE(client.Ready());
    int m1s = m1sSent;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(Say("unanswered"));
        Pass(2s);
    }
    EXPECT_EQ(m1sSent, m1s);
    EXPECT_EQ(Count(ClientNotice::AnsweredNoSuchChat), 1);
    EXPECT_EQ(noSuchChatMore, 0);  // summed up at most once a minute
    Pass(50s);
    EXPECT_EQ(noSuchChatMore, 9);
    EXPECT_EQ(sideFailed.size(), 1u);
    EXPECT_FALSE(failed);
}

TEST_F(UdpClientTest, AfterASideHandshakeWithNoAnswerTheNextWaitsAMinute)
{
    Begin();
    Deliver();
    host.reset();  // nobody answers any more
    auto forge = [&] {
        ToClient(NO_SUCH_CHAT);
        toHost.clear();
    };
    auto pass = [&](Clock::duration span) {
        for (Clock::time_point end = now + span; now < end;) {
            now += 100ms;
            UdpClient::Output out;
            client.Expire(now, out);
            Take(out);
            toHost.clear();
        }
    };
    forge();
    pass(11s);
    ASSERT_EQ(sideFailed, std::vector{ClientFailure::NoAnswer});
    EXPECT_TRUE(client.Ready());
    forge();
    pass(30s);
    forge();
    EXPECT_EQ(Count(ClientNotice::NoSuchChat), 1);
    pass(30s);
    forge();
    EXPECT_EQ(Count(ClientNotice::NoSuchChat), 2);
    EXPECT_FALSE(failed);
}

TEST_F(UdpClientTest, ALineTheHostLostAtARestartGoesAgainAndShowsOnce)
{
    Begin();
    Deliver();
    ASSERT_TRUE(Say("before"));
    EXPECT_EQ(client.Unacknowledged(), 0u);
    host = std::make_unique<UdpHost>(AsBytes(SECRET), CookieKey());
    ASSERT_TRUE(Say("lost"));
    EXPECT_EQ(Count(ClientNotice::SecureChat), 2);
    EXPECT_EQ(Shown(hostGot, "lost"), 1);
    EXPECT_EQ(Shown(hostGot, "before"), 1);
    EXPECT_EQ(client.Unacknowledged(), 0u);
    ASSERT_TRUE(Say("after"));
    EXPECT_EQ(Shown(hostGot, "after"), 1);
}

// Lines the host showed but had not yet acknowledged go again after a
// forged "no such chat"; the host knows them, and none shows twice.
TEST_F(UdpClientTest, AForgedNoSuchChatShowsNoLineTwice)
{
    Begin();
    Deliver();
    hostAcksLost = true;
    for (const char* line : {"one", "two", "three"})
        ASSERT_TRUE(Say(line));
    EXPECT_EQ(client.Unacknowledged(), 3u);
    hostAcksLost = false;
    ToClient(NO_SUCH_CHAT);
    Deliver();
    EXPECT_EQ(Count(ClientNotice::SecureChat), 2);
    EXPECT_EQ(client.Unacknowledged(), 0u);
    for (const char* line : {"one", "two", "three"})
        EXPECT_EQ(Shown(hostGot, line), 1) << line;
    // A line of the second session, again in a third once the second has
    // settled: still once.
    now += UdpClient::SIDE_SETTLES;
    hostAcksLost = true;
    ASSERT_TRUE(Say("four"));
    hostAcksLost = false;
    ToClient(NO_SUCH_CHAT);
    Deliver();
    EXPECT_EQ(Count(ClientNotice::SecureChat), 3);
    EXPECT_EQ(Shown(hostGot, "four"), 1);
    EXPECT_EQ(hostGot.size(), 4u);
    EXPECT_EQ(client.Unacknowledged(), 0u);
}

// The host takes the side handshake's M3 and replaces the session before
// the client has its confirmation: a line the client sends meanwhile, in
// the old session, still shows, and once more it does not.
TEST_F(UdpClientTest, ALineSentWhileTheHostSwitchesSessionsShowsOnce)
{
    Begin();
    Deliver();
    ToClient(NO_SUCH_CHAT);
    for (int leg = 0; leg < 2; ++leg) {
        Up();    // M1, then M1 with its cookie
        Down();  // the cookie, then the M2
    }
    Up();  // the M3: the host is in the new session
    std::vector<Buffer> confirmation = std::move(toClient);
    toClient.clear();
    UdpClient::Output out;
    ASSERT_TRUE(client.Send(AsBytes(std::string_view("between\0", 8)), now, out));
    Take(out);
    Up();
    EXPECT_EQ(Shown(hostGot, "between"), 1);
    toClient = std::move(confirmation);
    Deliver();
    EXPECT_EQ(Count(ClientNotice::SecureChat), 2);
    EXPECT_EQ(Shown(hostGot, "between"), 1);
    EXPECT_EQ(client.Unacknowledged(), 0u);
    EXPECT_TRUE(std::none_of(hostNotices.begin(), hostNotices.end(), [](const HostNotice& n) {
        return n.kind == HostNotice::Kind::AuthenticationFailed;
    }));
}

// A kept line goes again a second later, in its own session: a datagram
// lost is made good, and one whose acknowledgement was lost shows no more.
TEST_F(UdpClientTest, AKeptLineGoesAgainUntilAcknowledged)
{
    Begin();
    Deliver();
    UdpClient::Output out;
    ASSERT_TRUE(client.Send(AsBytes(std::string_view("lost once\0", 10)), now, out));
    EXPECT_EQ(client.Deadline(), now + UdpClient::RESEND_GAP);
    toHost.clear();  // the datagram is lost
    hostAcksLost = true;
    ASSERT_TRUE(Say("ack lost"));
    EXPECT_EQ(Shown(hostGot, "ack lost"), 1);
    EXPECT_EQ(client.Unacknowledged(), 2u);
    hostAcksLost = false;
    Pass(1s);
    EXPECT_EQ(Shown(hostGot, "lost once"), 1);
    EXPECT_EQ(Shown(hostGot, "ack lost"), 1);
    EXPECT_EQ(client.Unacknowledged(), 0u);
    EXPECT_FALSE(client.Deadline());
    EXPECT_EQ(Count(ClientNotice::SecureChat), 1);
}

// Nothing answers: each kept line goes KEPT_SENDS times in all, each gap
// twice the one before, the last about a minute after the first; then it
// waits for a new session.
TEST_F(UdpClientTest, AKeptLineGoesAFewTimesAtMost)
{
    Begin();
    Deliver();
    host.reset();
    UdpClient::Output out;
    const Clock::time_point typed = now;
    ASSERT_TRUE(client.Send(AsBytes(std::string_view("into the void\0", 14)), now, out));
    std::vector<Clock::duration> sentAfter{0s};
    for (int step = 0; step < 30 && client.Deadline(); ++step) {
        now = *client.Deadline();
        UdpClient::Output more;
        client.Expire(now, more);
        for (std::size_t i = 0; i < more.send.size(); ++i)
            sentAfter.push_back(now - typed);
    }
    EXPECT_EQ(sentAfter, (std::vector<Clock::duration>{0s, 1s, 3s, 7s, 15s, 31s, 63s}));
    EXPECT_EQ(static_cast<int>(sentAfter.size()), UdpClient::KEPT_SENDS);
    EXPECT_EQ(client.Unacknowledged(), 1u);
}

// A line typed while the host starts again (its datagram reaches nobody)
// goes again a second later; the new host's "no such chat" brings the new
// session, and the line shows there once, with nothing more typed.
TEST_F(UdpClientTest, ALineTypedWhileTheHostStartsAgainShowsOnceTheNewChatIsUp)
{
    Begin();
    Deliver();
    host.reset();
    UdpClient::Output out;
    ASSERT_TRUE(client.Send(AsBytes(std::string_view("meanwhile\0", 10)), now, out));
    host = std::make_unique<UdpHost>(AsBytes(SECRET), CookieKey());
    Pass(3s);
    EXPECT_EQ(Count(ClientNotice::NoSuchChat), 1);
    EXPECT_EQ(Count(ClientNotice::SecureChat), 2);
    EXPECT_EQ(Shown(hostGot, "meanwhile"), 1);
    EXPECT_EQ(client.Unacknowledged(), 0u);
    Pass(3s);
    EXPECT_EQ(Shown(hostGot, "meanwhile"), 1);
}

// A host that never acknowledges (0.4.0) gets each line once, is sent
// nothing again, and the lines are counted, past those kept too.
TEST_F(UdpClientTest, AHostThatNeverAcknowledgesLeavesEveryLineUnacknowledged)
{
    hostAcksLost = true;
    Begin();
    Deliver();
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(Say("line"));
    EXPECT_EQ(client.Unacknowledged(), 70u);
    ToClient(NO_SUCH_CHAT);
    Deliver();
    EXPECT_EQ(Count(ClientNotice::SecureChat), 2);
    EXPECT_EQ(Shown(hostGot, "line"), 70);
    EXPECT_EQ(client.Unacknowledged(), 70u);
}

}  // namespace
