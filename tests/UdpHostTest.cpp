#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Attempt.h"
#include "Messages.h"
#include "SecureTestSupport.h"
#include "UdpHost.h"

namespace {

using namespace secure;
using namespace std::chrono_literals;
using Buffer = std::vector<std::uint8_t>;
using Kind = HostNotice::Kind;

const char* const SECRET = "48217730";

Endpoint At(std::uint8_t last, std::uint16_t port)
{
    return Endpoint{{127, 0, 0, last}, port};
}

// A client of the protocol driven by hand: its attempt, and once the host
// answered, its M3 and keys.
struct StandIn {
    explicit StandIn(const char* secret, Endpoint at) : at(at)
    {
        auto started = ClientAttempt::Start(AsBytes(secret));
        EXPECT_TRUE(started);
        attempt.emplace(std::move(*started));
    }

    Buffer M1(const Cookie* cookie) const
    {
        Buffer d;
        EncodeM1Datagram(attempt->M1(), cookie, d);
        return d;
    }
    bool Take(const Buffer& m2Datagram)
    {
        auto d = ParseSecureDatagram(m2Datagram);
        SplitKeys keys;
        if (!d || d->kind != DatagramKind::M2 ||
            attempt->Take(d->m2, m3, keys) != ClientAttempt::Outcome::Taken)
            return false;
        return session.Start(keys, false);
    }
    Buffer M3() const
    {
        Buffer d;
        EncodeM3Datagram(m3, d);
        return d;
    }
    Buffer Chat(std::string_view text, std::uint64_t counter)
    {
        Buffer plain(text.begin(), text.end()), sealed(text.size() + 1 + TAG_SIZE), d;
        plain.push_back(0);
        EXPECT_TRUE(session.Encrypt(counter, plain, sealed));
        EncodeTransportDatagram(counter, sealed, d);
        return d;
    }
    // A host's type 24 datagram, opened: nothing when it does not
    // authenticate.
    std::optional<Buffer> Open(const Buffer& datagram, DatagramKind kind = DatagramKind::Transport)
    {
        auto d = ParseSecureDatagram(datagram);
        if (!d || d->kind != kind)
            return std::nullopt;
        Buffer plain(d->sealed.size() - TAG_SIZE);
        if (!session.Decrypt(d->counter, d->sealed, plain, SealedAssociatedData(kind)))
            return std::nullopt;
        return plain;
    }
    // What a host's acknowledgement says it took: nothing when it is none.
    std::optional<std::uint64_t> Acked(const Buffer& datagram)
    {
        std::optional<Buffer> plain = Open(datagram, DatagramKind::Ack);
        return plain ? DecodeAckPlain(*plain) : std::nullopt;
    }
    // A line sent again in this session, with where it first went.
    Buffer Resent(const LineOrigin& origin, std::string_view text, std::uint64_t counter)
    {
        Buffer line(text.begin(), text.end()), plain;
        line.push_back(0);
        EncodeResentPlain(origin, line, plain);
        Buffer sealed(plain.size() + TAG_SIZE), d;
        EXPECT_TRUE(
            session.Encrypt(counter, plain, sealed, SealedAssociatedData(DatagramKind::Resent)));
        EncodeSealedDatagram(DatagramKind::Resent, counter, sealed, d);
        return d;
    }

    Endpoint at;
    std::optional<ClientAttempt> attempt;
    Message3 m3;
    Session session;
};

class UdpHostTest : public SecureTest {
protected:
    UdpHostTest() : host(AsBytes(SECRET), CookieKey()) {}

    UdpHost::Output Receive(const Endpoint& from, const Buffer& datagram)
    {
        UdpHost::Output out;
        host.Receive(from, datagram, now, out);
        return out;
    }
    void Pass(std::chrono::seconds span)
    {
        now.steady += span;
        now.unixSeconds += span.count();
    }

    // The cookie a first M1 gets.
    Cookie CookieFor(const Endpoint& from, const Message1& m1)
    {
        Buffer first;
        EncodeM1Datagram(m1, nullptr, first);
        UdpHost::Output out = Receive(from, first);
        EXPECT_EQ(out.send.size(), 1u);
        EXPECT_TRUE(out.notices.empty());
        if (out.send.size() != 1)
            return {};
        auto d = ParseSecureDatagram(out.send[0].bytes);
        EXPECT_TRUE(d && d->kind == DatagramKind::Cookie && d->reply.sid == m1.sid);
        EXPECT_TRUE(out.send[0].to == from);
        return d ? d->reply.cookie : Cookie{};
    }
    Cookie CookieFor(const StandIn& client) { return CookieFor(client.at, client.attempt->M1()); }
    // An M1 sent from elsewhere, with the cookie got there.
    Buffer M1From(const Endpoint& from, const Message1& m1)
    {
        Cookie cookie = CookieFor(from, m1);
        Buffer d;
        EncodeM1Datagram(m1, &cookie, d);
        return d;
    }
    // The M2 an M1 with its cookie gets.
    Buffer M2For(const StandIn& client)
    {
        Cookie cookie = CookieFor(client);
        UdpHost::Output out = Receive(client.at, client.M1(&cookie));
        EXPECT_EQ(out.send.size(), 1u);
        if (out.send.size() != 1)
            return {};
        EXPECT_EQ(out.send[0].bytes.size(), UDP_M2_SIZE);
        return out.send[0].bytes;
    }
    // The whole handshake: the host's confirmation authenticates.
    void Shake(StandIn& client)
    {
        ASSERT_TRUE(client.Take(M2For(client)));
        UdpHost::Output out = Receive(client.at, client.M3());
        // The confirmation, and an acknowledgement of nothing yet.
        ASSERT_EQ(out.send.size(), 2u);
        auto confirmation = client.Open(out.send[0].bytes);
        ASSERT_TRUE(confirmation);
        EXPECT_TRUE(confirmation->empty());
        EXPECT_EQ(client.Acked(out.send[1].bytes), 0u);
        ASSERT_EQ(out.notices.size(), 1u);
        EXPECT_EQ(out.notices[0], (HostNotice{Kind::SecureChat, client.at}));
    }

    Now now{Clock::time_point(1000s), 1767000000};
    UdpHost host;
};

TEST_F(UdpHostTest, ACookieThenM2ThenM3MakeTheChatBothWays)
{
    StandIn client(SECRET, At(1, 5001));
    Shake(client);
    EXPECT_TRUE(host.InChat());
    EXPECT_EQ(host.Budget().Pending(), 0);

    UdpHost::Output out = Receive(client.at, client.Chat("hello", 0));
    ASSERT_EQ(out.delivered.size(), 1u);
    EXPECT_EQ(std::string(out.delivered[0].begin(), out.delivered[0].end()),
              std::string("hello\0", 6));
    ASSERT_EQ(out.send.size(), 1u);
    EXPECT_EQ(client.Acked(out.send[0].bytes), 1u);
    // The same datagram again is a replay.
    out = Receive(client.at, client.Chat("hello", 0));
    EXPECT_TRUE(out.delivered.empty());
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0].kind, Kind::AuthenticationFailed);

    UdpHost::Output sent;
    ASSERT_TRUE(host.Send(AsBytes(std::string_view("hi\0", 3)), sent));
    ASSERT_EQ(sent.send.size(), 1u);
    EXPECT_TRUE(sent.send[0].to == client.at);
    auto opened = client.Open(sent.send[0].bytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 3u);
}

TEST_F(UdpHostTest, AResendGetsTheSameM2AtMostOnceASecondAndNoNewAttempt)
{
    StandIn client(SECRET, At(1, 5001));
    Buffer m2 = M2For(client);
    Cookie cookie = CookieFor(client);
    EXPECT_TRUE(Receive(client.at, client.M1(&cookie)).send.empty());  // within the second
    Pass(1s);
    // From another address too: its cookie checked, the same M2 goes there.
    Endpoint moved = At(9, 6000);
    UdpHost::Output out = Receive(moved, M1From(moved, client.attempt->M1()));
    ASSERT_EQ(out.send.size(), 1u);
    EXPECT_EQ(out.send[0].bytes, m2);
    EXPECT_TRUE(out.send[0].to == moved);
    EXPECT_EQ(host.PendingAttempts(), 1u);
    EXPECT_EQ(host.Budget().Pending(), 1);
    EXPECT_TRUE(out.notices.empty());
}

TEST_F(UdpHostTest, AReplayedM1NeitherReplacesTheClientsAttemptNorGetsAnythingNew)
{
    // An M1 recorded from a chat earlier in this run: its sid is used.
    StandIn earlier(SECRET, At(1, 5001)), since(SECRET, At(1, 5001));
    Shake(earlier);
    Shake(since);
    StandIn client(SECRET, At(1, 5002));
    Buffer m2 = M2For(client);
    Endpoint replayer = At(66, 7000);
    UdpHost::Output out = Receive(replayer, M1From(replayer, earlier.attempt->M1()));
    EXPECT_TRUE(out.send.empty());
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0].reason, RefusedBecause::NotSecureClient);

    // One recorded elsewhere (an earlier run of the host) makes an attempt of
    // its own, beside the client's, which still gets in.
    StandIn stranger(SECRET, At(66, 7001));
    EXPECT_FALSE(M2For(stranger).empty());
    EXPECT_EQ(host.PendingAttempts(), 2u);
    ASSERT_TRUE(client.Take(m2));
    out = Receive(client.at, client.M3());
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0], (HostNotice{Kind::SecureChat, client.at}));
    EXPECT_EQ(host.PendingAttempts(), 1u);
}

TEST_F(UdpHostTest, FailingM3sChangeNothingUntilTheThird)
{
    StandIn client(SECRET, At(1, 5001));
    ASSERT_TRUE(client.Take(M2For(client)));
    Buffer forged = client.M3();
    forged.back() ^= 1;
    for (int i = 0; i < 2; ++i) {
        UdpHost::Output out = Receive(At(66, 7000), forged);
        EXPECT_TRUE(out.send.empty() && out.notices.empty());
    }
    EXPECT_EQ(host.Budget().Failed(), 0);
    UdpHost::Output out = Receive(client.at, client.M3());
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0].kind, Kind::SecureChat);

    // A third failure ends an attempt, and the real M3 comes too late.
    StandIn next(SECRET, At(1, 5003));
    ASSERT_TRUE(next.Take(M2For(next)));
    Buffer bad = next.M3();
    bad.back() ^= 1;
    Receive(At(66, 7000), bad);
    Receive(At(66, 7000), bad);
    out = Receive(At(66, 7000), bad);
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0], (HostNotice{Kind::Refused, next.at, RefusedBecause::WrongSecret, 1}));
    out = Receive(next.at, next.M3());
    EXPECT_TRUE(out.send.empty() && out.notices.empty());
}

TEST_F(UdpHostTest, TenWrongSecretsSpendItAndAChatInProgressGoesOn)
{
    StandIn client(SECRET, At(1, 5001));
    Shake(client);
    std::vector<StandIn> guessers;
    for (int i = 0; i < 10; ++i) {
        guessers.emplace_back("12345678", At(static_cast<std::uint8_t>(66 + i), 7000));
        Buffer m2 = M2For(guessers.back());
        EXPECT_FALSE(guessers.back().Take(m2));  // the guess was wrong
    }
    // All ten places hold a pending attempt: an eleventh M1 is dropped.
    StandIn late(SECRET, At(1, 5002));
    Cookie cookie = CookieFor(late);
    UdpHost::Output out = Receive(late.at, late.M1(&cookie));
    EXPECT_TRUE(out.send.empty());
    EXPECT_EQ(host.Deadline(), now.steady + 10s);

    Pass(10s);
    out = {};
    host.Expire(now, out);
    ASSERT_EQ(out.notices.size(), 11u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(out.notices[i].reason, RefusedBecause::WrongSecret);
        EXPECT_EQ(out.notices[i].failedAttempt, i + 1);
    }
    EXPECT_EQ(out.notices[10].kind, Kind::SecretSpent);
    EXPECT_TRUE(host.Budget().Spent());
    EXPECT_FALSE(host.Deadline());

    // The right secret no longer gets in...
    StandIn after(SECRET, At(1, 5004));
    cookie = CookieFor(after);
    out = Receive(after.at, after.M1(&cookie));
    EXPECT_TRUE(out.send.empty());
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0].reason, RefusedBecause::SecretSpent);
    // ...but the chat goes on.
    out = Receive(client.at, client.Chat("still here", 0));
    EXPECT_EQ(out.delivered.size(), 1u);
}

TEST_F(UdpHostTest, M1sWithoutAValidCookieSpendNothingAndKeepNoState)
{
    StandIn client(SECRET, At(1, 5001));
    Cookie cookie = CookieFor(client);
    StandIn other(SECRET, At(1, 5001));
    Cookie wrongSid = cookie;
    Cookie altered = cookie;
    altered[3] ^= 0x40;
    struct Case {
        const char* what;
        Endpoint from;
        Buffer datagram;
    } cases[] = {
        {"none", At(2, 1), client.M1(nullptr)},
        {"another sender's", At(1, 5002), client.M1(&cookie)},
        {"another sid's", other.at, other.M1(&wrongSid)},
        {"altered", client.at, client.M1(&altered)},
    };
    for (int round = 0; round < 50; ++round, now.steady += 1s)  // cookies limited per source
        for (const Case& c : cases) {
            UdpHost::Output out = Receive(c.from, c.datagram);
            ASSERT_EQ(out.send.size(), 1u) << c.what;
            EXPECT_EQ(out.send[0].bytes.size(), UDP_COOKIE_SIZE) << c.what;
            EXPECT_LT(out.send[0].bytes.size(), c.datagram.size()) << c.what;
            EXPECT_TRUE(out.notices.empty()) << c.what;
        }
    EXPECT_EQ(host.PendingAttempts(), 0u);
    EXPECT_EQ(host.Budget().Pending() + host.Budget().Failed(), 0);

    // A cookie lives for its window and the next, then no longer.
    Pass(20s);
    UdpHost::Output out = Receive(client.at, client.M1(&cookie));
    ASSERT_EQ(out.send.size(), 1u);
    EXPECT_EQ(out.send[0].bytes.size(), UDP_COOKIE_SIZE);
}

// A flood of M1s from one source gets a few cookies a second and holds
// back neither another source's cookie nor an M1 with a valid cookie from
// the flooded source itself.
TEST_F(UdpHostTest, CookiesGoToEachSourceAFewASecond)
{
    const Endpoint flooder = At(2, 4000);
    auto cookies = [&](const Endpoint& from, int m1s) {
        int answered = 0;
        for (int i = 0; i < m1s; ++i) {
            StandIn stranger(SECRET, from);
            UdpHost::Output out = Receive(from, stranger.M1(nullptr));
            EXPECT_TRUE(out.notices.empty());
            answered += static_cast<int>(out.send.size());
        }
        return answered;
    };
    EXPECT_EQ(cookies(flooder, 50), RateLimit::BURST);
    EXPECT_EQ(cookies(At(2, 4001), 1), 0);  // the same source on another port
    EXPECT_EQ(cookies(At(3, 4000), 1), 1);
    now.steady += 200ms;
    EXPECT_EQ(cookies(flooder, 50), 4);

    // A client behind the flooder's address had its cookie before the
    // flood, and its M1 with it is answered.
    StandIn client(SECRET, At(2, 5000));
    Pass(1s);
    Cookie cookie = CookieFor(client);
    EXPECT_EQ(cookies(flooder, 50), RateLimit::BURST - 1);
    UdpHost::Output out = Receive(client.at, client.M1(&cookie));
    ASSERT_EQ(out.send.size(), 1u);
    EXPECT_EQ(out.send[0].bytes.size(), UDP_M2_SIZE);
    EXPECT_EQ(host.PendingAttempts(), 1u);
}

TEST_F(UdpHostTest, AFirstVersionPeerAndPlainTextAreToldApartAtNoCost)
{
    Buffer v1Message1(49, 0x5a);
    v1Message1[0] = 1;
    struct Case {
        Buffer datagram;
        RefusedBecause reason;
    } cases[] = {
        {v1Message1, RefusedBecause::AnotherVersion},
        {Buffer{3, 0, 0, 0}, RefusedBecause::AnotherVersion},
        {Buffer{'h', 'i', 0}, RefusedBecause::NotSecureClient},
        {Buffer(48, 0x21), RefusedBecause::NotSecureClient},  // an M1 one byte short
        {Buffer{0x26}, RefusedBecause::NotSecureClient},
    };
    for (const Case& c : cases) {
        UdpHost::Output out = Receive(At(3, 3000), c.datagram);
        EXPECT_TRUE(out.send.empty());
        ASSERT_EQ(out.notices.size(), 1u);
        EXPECT_EQ(out.notices[0], (HostNotice{Kind::Refused, At(3, 3000), c.reason}));
    }
    EXPECT_EQ(host.Budget().Pending() + host.Budget().Failed(), 0);
}

TEST_F(UdpHostTest, TheSessionsOwnLateDatagramsAreAnsweredQuietly)
{
    StandIn client(SECRET, At(1, 5001));
    Shake(client);
    // A late M1: nothing at all, not even a cookie.
    const Cookie cookie{};
    for (const Cookie* sent : {static_cast<const Cookie*>(nullptr), &cookie}) {
        UdpHost::Output out = Receive(client.at, client.M1(sent));
        EXPECT_TRUE(out.send.empty() && out.notices.empty());
    }
    UdpHost::Output out;
    // A late M3, as when the confirmation was lost: the confirmation again.
    out = Receive(client.at, client.M3());
    ASSERT_EQ(out.send.size(), 1u);
    auto confirmation = client.Open(out.send[0].bytes);
    ASSERT_TRUE(confirmation);
    EXPECT_TRUE(confirmation->empty());
}

// A line sent again shows unless it showed where it first went, in a
// session this run had; each message taken is acknowledged either way.
TEST_F(UdpHostTest, ALineSentAgainShowsOnlyIfItDidNotShowWhereItFirstWent)
{
    StandIn first(SECRET, At(1, 5001));
    Shake(first);
    ASSERT_EQ(Receive(first.at, first.Chat("shown", 0)).delivered.size(), 1u);
    const Sid firstSid = first.attempt->M1().sid;
    StandIn second(SECRET, At(1, 5001));
    Shake(second);
    Sid unknown{};
    unknown.fill(0x5a);  // a session of the run before this host started again
    struct Case {
        LineOrigin origin;
        bool shows;
    };
    const Case cases[] = {
        {{firstSid, 0}, false},  // it showed in the first session
        {{firstSid, 1}, true},   // it never came there
        {{firstSid, 1}, false},  // and now it did
        {{unknown, 7}, true},   {{unknown, 7}, false}, {{unknown, 8}, true},
    };
    std::uint64_t counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.counter);
        UdpHost::Output out = Receive(second.at, second.Resent(c.origin, "again", counter++));
        EXPECT_EQ(out.delivered.size(), c.shows ? 1u : 0u);
        ASSERT_EQ(out.send.size(), 1u);
        EXPECT_EQ(second.Acked(out.send[0].bytes), counter);
        EXPECT_TRUE(out.notices.empty());
    }
    // The type byte is sealed: a line resent as a plain chat message, or
    // one the other way, does not open.
    for (Buffer d : {second.Resent({unknown, 9}, "x", counter), second.Chat("x", counter + 1)}) {
        d[0] = d[0] == 0x28 ? 0x24 : 0x28;
        UdpHost::Output out = Receive(second.at, d);
        EXPECT_TRUE(out.delivered.empty());
        EXPECT_TRUE(out.send.empty());
    }
}

TEST_F(UdpHostTest, NoSuchChatGoesToStrangersOnceASecondAndToSixteenAtMost)
{
    StandIn client(SECRET, At(1, 5001));
    ASSERT_TRUE(client.Take(M2For(client)));
    Buffer transport = client.Chat("x", 0);  // no session at the host yet
    for (int sender = 0; sender < 20; ++sender) {
        Endpoint from = At(2, static_cast<std::uint16_t>(100 + sender));
        for (int again = 0; again < 2; ++again) {
            UdpHost::Output out = Receive(from, transport);
            bool answered = sender < 16 && again == 0;
            ASSERT_EQ(out.send.size(), answered ? 1u : 0u) << sender << " " << again;
            if (answered) {
                EXPECT_EQ(out.send[0].bytes, Buffer{0x26});
            }
        }
    }
    Pass(1s);
    EXPECT_EQ(Receive(At(2, 119), transport).send.size(), 1u);
}

TEST_F(UdpHostTest, ThePeerMovesOnlyWithADatagramThatAuthenticates)
{
    StandIn client(SECRET, At(1, 5001));
    Shake(client);
    Buffer forged = client.Chat("x", 0);
    forged.back() ^= 1;
    UdpHost::Output out = Receive(At(8, 8000), forged);
    ASSERT_EQ(out.send.size(), 1u);  // "no such chat", and nothing moves
    EXPECT_TRUE(out.notices.empty());

    out = Receive(At(8, 8000), client.Chat("moved", 1));
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0], (HostNotice{Kind::PeerMoved, At(8, 8000)}));
    UdpHost::Output sent;
    ASSERT_TRUE(host.Send(AsBytes(std::string_view("a\0", 2)), sent));
    EXPECT_TRUE(sent.send[0].to == At(8, 8000));
}

TEST_F(UdpHostTest, WithNoAttemptFreeEveryNewM1IsDroppedUnseenButAUsedSid)
{
    std::vector<StandIn> pending;
    for (int i = 0; i < 10; ++i) {
        pending.emplace_back(SECRET, At(static_cast<std::uint8_t>(66 + i), 7000));
        ASSERT_FALSE(M2For(pending.back()).empty());
    }
    StandIn lowOrder(SECRET, At(1, 5001)), fresh(SECRET, At(1, 5002));
    Message1 zero = lowOrder.attempt->M1();
    zero.ya.fill(0);
    Message1 reused = fresh.attempt->M1();
    reused.sid = pending[0].attempt->M1().sid;
    const struct {
        Message1 m1;
        bool refused;
    } cases[] = {{zero, false}, {fresh.attempt->M1(), false}, {reused, true}};
    for (const auto& c : cases) {
        UdpHost::Output out = Receive(lowOrder.at, M1From(lowOrder.at, c.m1));
        EXPECT_TRUE(out.send.empty());
        ASSERT_EQ(out.notices.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(out.notices[0].reason, RefusedBecause::NotSecureClient);
        }
    }
    EXPECT_EQ(host.PendingAttempts(), 10u);
}

}  // namespace
