/*
 * Drives TcpHost by connection id: Accepted first, then Frame, Overlong, Drop or Closed, with
 * Expire as time passes, and reads the actions and notices each call puts in its Output. The
 * clients are real ClientAttempt values, so M1, M2 and M3 are genuine although no socket is used.
 * Two tallies run through the tests. A place is held from an answered M1 until its handshake ends;
 * an attempt is pending for the same time, and then either leaves the budget by succeeding or
 * stays in it as failed. Pending and failed attempts together may not pass ten.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Attempt.h"
#include "Messages.h"
#include "SecureTestSupport.h"
#include "TcpHost.h"

namespace {

using namespace secure;
using namespace std::chrono_literals;
using Buffer = std::vector<std::uint8_t>;
using Kind = HostNotice::Kind;
using ActionKind = TcpHost::Action::Kind;

const char* const SECRET = "48217730";

Endpoint At(std::uint16_t port)
{
    return Endpoint{{127, 0, 0, 1}, port};
}

Buffer Body(const Buffer& frame)
{
    // The host takes bodies without the two-byte length but sends frames with it, so this serves
    // both directions. The frame must hold at least two bytes.
    return Buffer(frame.begin() + 2, frame.end());
}

Buffer M1Body(const ClientAttempt& client)
{
    // Only the M1 is taken from the attempt, which a test keeps when it needs to Take the M2 that
    // answers it.
    Buffer frame;
    AppendM1Frame(client.M1(), frame);
    return Body(frame);
}

class TcpHostTest : public SecureTest {
protected:
    TcpHostTest() : host(AsBytes(SECRET)) {}

    TcpHost::Output Accept(TcpHost::Id id)
    {
        TcpHost::Output out;
        // The port is 4000 plus the id, so connection 2 appears in notices as At(4002). The sum
        // has to fit in 16 bits.
        host.Accepted(id, At(static_cast<std::uint16_t>(4000 + id)), now, out);
        return out;
    }
    TcpHost::Output Frame(TcpHost::Id id, const Buffer& body)
    {
        TcpHost::Output out;
        host.Frame(id, body, out);
        return out;
    }
    // A connection's M1 answered: the M2 that came.
    std::optional<Message2> Answered(TcpHost::Id id, const ClientAttempt& client)
    {
        // This output, with its Connected notice, is dropped, so the caller sees only what the M1
        // itself brought.
        Accept(id);
        TcpHost::Output out = Frame(id, M1Body(client));
        // A refusal, or anything beyond a single Send, becomes nullopt. ASSERT_TRUE on the result
        // therefore also means that a place is taken and an attempt pending.
        if (out.actions.size() != 1 || out.actions[0].kind != ActionKind::Send)
            return std::nullopt;
        return DecodeMessage2(Body(out.actions[0].bytes));
    }
    static ClientAttempt Client(const char* secret = SECRET)
    {
        return *ClientAttempt::Start(AsBytes(secret));
    }
    // What a first frame from a new connection gets.
    TcpHost::Action RefusalOf(TcpHost::Id id, const Buffer& body, TcpHost::Output& out)
    {
        Accept(id);
        out = Frame(id, body);
        // This expectation does not stop the test, so the next line must cope with an empty list.
        EXPECT_EQ(out.actions.size(), 1u);
        return out.actions.empty() ? TcpHost::Action{} : out.actions[0];
    }

    // Tests move only steady, the time the 3 s limit runs on.
    Now now{Clock::time_point(500s), 1767000000};
    TcpHost host;
};

TEST_F(TcpHostTest, M1ThenM3MakeTheChatAndTheConfirmationAuthenticates)
{
    ClientAttempt client = Client();
    TcpHost::Output out = Accept(1);
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0], (HostNotice{Kind::Connected, At(4001)}));
    out = Frame(1, M1Body(client));
    ASSERT_EQ(out.actions.size(), 1u);
    ASSERT_EQ(out.actions[0].bytes.size(), 2 + M2_SIZE);
    // The low byte of the frame's length: 0x60 is 96, the size of an M2.
    EXPECT_EQ(out.actions[0].bytes[1], 0x60);
    auto m2 = DecodeMessage2(Body(out.actions[0].bytes));
    Message3 m3;
    SplitKeys keys;
    ASSERT_EQ(client.Take(*m2, m3, keys), ClientAttempt::Outcome::Taken);
    Buffer m3Frame;
    AppendM3Frame(m3, m3Frame);
    out = Frame(1, Body(m3Frame));
    ASSERT_EQ(out.actions.size(), 1u);
    EXPECT_EQ(out.actions[0].kind, ActionKind::Chat);
    ASSERT_TRUE(out.chat);
    // Without the two-byte length, 16 bytes are left for the confirmation. That the client's
    // session decrypts them below shows that both ends derived matching keys.
    ASSERT_EQ(out.actions[0].bytes.size(), 18u);
    Session session;
    ASSERT_TRUE(session.Start(keys, false));
    Buffer empty;
    EXPECT_TRUE(session.Decrypt(0, Body(out.actions[0].bytes), empty));
    // The finished handshake gives back its place, and its attempt leaves the budget without
    // counting as failed.
    EXPECT_EQ(host.Taken(), 0u);
    EXPECT_EQ(host.Budget().Pending() + host.Budget().Failed(), 0);
}

TEST_F(TcpHostTest, TheFirstFrameDecidesInOrder)
{
    Buffer v1(48, 0x42), wrongVersion = M1Body(Client()), plain{'h', 'i', 0};
    // The first byte of an M1 body is its version, so this one is right in all but that.
    wrongVersion[0] = 1;
    const struct {
        Buffer body;
        Refusal refusal;
        RefusedBecause reason;
    } cases[] = {
        {v1, Refusal::NotTaken, RefusedBecause::AnotherVersion},
        {wrongVersion, Refusal::NotTaken, RefusedBecause::AnotherVersion},
        {plain, Refusal::NotTaken, RefusedBecause::NotSecureClient},
    };
    TcpHost::Id id = 1;
    for (const auto& c : cases) {
        TcpHost::Output out;
        TcpHost::Action action = RefusalOf(id++, c.body, out);
        EXPECT_EQ(action.kind, ActionKind::Refuse);
        // A refusal frame is a length of 1 and then the code.
        EXPECT_EQ(action.bytes, (Buffer{0, 1, static_cast<std::uint8_t>(c.refusal)}));
        ASSERT_EQ(out.notices.size(), 1u);
        EXPECT_EQ(out.notices[0].reason, c.reason);
    }
    // A used sid, from a connection whose attempt goes on.
    ClientAttempt client = Client();
    ASSERT_TRUE(Answered(id++, client));
    TcpHost::Output out;
    // A second connection repeats an M1 whose attempt is still pending. It must hear code 3
    // without costing an attempt or disturbing the first, so the budget stays at one pending and
    // none failed.
    TcpHost::Action action = RefusalOf(id++, M1Body(client), out);
    EXPECT_EQ(action.bytes, (Buffer{0, 1, 3}));
    EXPECT_EQ(host.Budget().Pending(), 1);
    EXPECT_EQ(host.Budget().Failed(), 0);
    // An overlong first frame is plain text.
    Accept(id);
    out = {};
    // No body is passed, since the length alone settles the refusal.
    host.Overlong(id++, out);
    ASSERT_EQ(out.actions.size(), 1u);
    EXPECT_EQ(out.actions[0].bytes, (Buffer{0, 1, 3}));
}

TEST_F(TcpHostTest, DuringAChatNewcomersHearBusyAndCountNothing)
{
    ClientAttempt first = Client(), other = Client();
    // Both handshakes get their M2 before either M3, so two attempts are pending when connection 1
    // completes.
    auto m2 = Answered(1, first);
    auto otherM2 = Answered(2, other);
    ASSERT_TRUE(m2 && otherM2);
    Accept(3);  // silent
    Message3 m3;
    SplitKeys keys;
    ASSERT_EQ(first.Take(*m2, m3, keys), ClientAttempt::Outcome::Taken);
    Buffer m3Frame;
    AppendM3Frame(m3, m3Frame);
    TcpHost::Output out = Frame(1, Body(m3Frame));
    // The other handshakes close: the one with an M2 as a failed attempt.
    HostNotice lost{Kind::Refused, At(4002), RefusedBecause::AnotherClientFirst, 1};
    // Searched for by value, so the test does not depend on its position among the notices.
    EXPECT_NE(std::find(out.notices.begin(), out.notices.end(), lost), out.notices.end());
    EXPECT_EQ(host.Taken(), 0u);

    TcpHost::Output refused;
    TcpHost::Action action = RefusalOf(4, M1Body(Client()), refused);
    EXPECT_EQ(action.bytes, (Buffer{0, 1, 1}));
    EXPECT_TRUE(refused.notices.size() == 1 && refused.notices[0].reason == RefusedBecause::Busy);
    // The one failure is connection 2's lost handshake; the silent connection and the newcomer add
    // nothing.
    EXPECT_EQ(host.Budget().Failed(), 1);
    EXPECT_EQ(host.Budget().Pending(), 0);
}

// Only a connection whose M1 came holds a place: any number of silent ones
// hold none, and a ninth M1 is told busy.
TEST_F(TcpHostTest, EightPlacesAreForM1sAndSilentConnectionsHoldNone)
{
    // Ids from 100 up keep clear of 1 to 9, which are used below.
    for (TcpHost::Id id = 100; id < 200; ++id)
        Accept(id);
    EXPECT_EQ(host.Taken(), 0u);
    std::vector<ClientAttempt> clients;
    for (TcpHost::Id id = 1; id <= TcpHost::PLACES; ++id) {
        clients.push_back(Client());
        ASSERT_TRUE(Answered(id, clients.back()));
    }
    EXPECT_EQ(host.Taken(), TcpHost::PLACES);
    TcpHost::Output out;
    TcpHost::Action action = RefusalOf(9, M1Body(Client()), out);
    EXPECT_EQ(action.kind, ActionKind::Refuse);
    EXPECT_EQ(action.bytes, (Buffer{0, 1, 1}));
    // The client hears the same code 1 as during a chat, while the notice gives the host's user
    // the particular reason.
    EXPECT_EQ(out.notices.back().reason, RefusedBecause::TooManyHandshakes);
    EXPECT_EQ(host.Budget().Pending(), static_cast<int>(TcpHost::PLACES));
    // A silent one still gets its place once one frees.
    out = {};
    // This frees a place but not the attempt, which becomes failed. With 7 pending and 1 failed,
    // the M1 below is the ninth of ten and still fits the budget.
    host.Closed(1, out);
    clients.push_back(Client());
    out = Frame(100, M1Body(clients.back()));
    ASSERT_EQ(out.actions.size(), 1u);
    EXPECT_EQ(out.actions[0].kind, ActionKind::Send);
}

// The loop drops a silent connection it has no room for: refusal 3 and the
// close, never one that has sent its first frame.
TEST_F(TcpHostTest, ADroppedSilentConnectionIsToldNotTakenAndClosed)
{
    Accept(1);
    ClientAttempt client = Client();
    ASSERT_TRUE(Answered(2, client));
    TcpHost::Output out;
    host.Drop(2, out);
    EXPECT_TRUE(out.actions.empty() && out.notices.empty());
    host.Drop(1, out);
    ASSERT_EQ(out.actions.size(), 1u);
    // Drop is a kind apart from Refuse, after which a connection stays to drain.
    EXPECT_EQ(out.actions[0].kind, ActionKind::Drop);
    EXPECT_EQ(out.actions[0].bytes, (Buffer{0, 1, 3}));
    EXPECT_EQ(out.notices[0],
              (HostNotice{Kind::Refused, At(4001), RefusedBecause::TooManyHandshakes}));
    // It is gone: its time ends nothing later.
    out = {};
    // Both connections were accepted at the same moment, so the dropped one would fall due here
    // beside connection 2 if the host still knew it.
    now.steady += 3s;
    host.Expire(now, out);
    ASSERT_EQ(out.actions.size(), 1u);
    EXPECT_EQ(out.actions[0].id, 2u);
}

TEST_F(TcpHostTest, ARefusedConnectionDrainsBesideThePlacesAndTheOldestDrainEndsPastEight)
{
    TcpHost::Id id = 1;
    // The id outlives the loop and ends at DRAINS + 1, so the frame sent after it makes one drain
    // too many.
    for (; id <= TcpHost::DRAINS; ++id) {
        TcpHost::Output out;
        EXPECT_EQ(RefusalOf(id, Buffer{'h', 'i'}, out).kind, ActionKind::Refuse);
    }
    // Eight draining, and every place free for newcomers.
    EXPECT_EQ(host.Taken(), 0u);
    std::vector<ClientAttempt> clients;
    for (TcpHost::Id newcomer = 100; newcomer < 100 + TcpHost::PLACES; ++newcomer) {
        clients.push_back(Client());
        ASSERT_TRUE(Answered(newcomer, clients.back()));
    }
    // The ninth drain: the first drain ends at once.
    Accept(id);
    TcpHost::Output out = Frame(id, Buffer{'h', 'i'});
    // The new refusal comes first, then the close of connection 1, the oldest drain. The eight
    // handshakes that hold places are left alone.
    ASSERT_EQ(out.actions.size(), 2u);
    EXPECT_EQ(out.actions[0].kind, ActionKind::Refuse);
    EXPECT_EQ(out.actions[0].id, id);
    EXPECT_EQ(out.actions[1].kind, ActionKind::Close);
    EXPECT_EQ(out.actions[1].id, 1u);
    EXPECT_EQ(host.Taken(), TcpHost::PLACES);
}

TEST_F(TcpHostTest, ThreeSecondsEndAHandshakeCountingOnlyThoseWithAnM2)
{
    ClientAttempt client = Client();
    ASSERT_TRUE(Answered(1, client));
    Accept(2);
    // Both connections were accepted at this same time, so a single Expire at exactly 3 s ends
    // them both.
    EXPECT_EQ(host.Deadline(), now.steady + 3s);
    now.steady += 3s;
    TcpHost::Output out;
    host.Expire(now, out);
    ASSERT_EQ(out.notices.size(), 2u);
    // Connection 1 had its M2, so its notice carries failed attempt 1; the silent one cost nothing
    // and its notice has no count.
    EXPECT_EQ(out.notices[0],
              (HostNotice{Kind::Refused, At(4001), RefusedBecause::NoHandshakeIn3s, 1}));
    EXPECT_EQ(out.notices[1],
              (HostNotice{Kind::Refused, At(4002), RefusedBecause::NoHandshakeIn3s}));
    // The silent one is told not taken before its close.
    ASSERT_EQ(out.actions.size(), 2u);
    EXPECT_EQ(out.actions[0].kind, ActionKind::Close);
    EXPECT_EQ(out.actions[1].kind, ActionKind::Refuse);
    EXPECT_EQ(out.actions[1].bytes, (Buffer{0, 1, 3}));
    // The refused connection leaves no deadline behind either.
    EXPECT_FALSE(host.Deadline());
}

TEST_F(TcpHostTest, TenWrongSecretsSpendItAndThenEveryM1HearsSo)
{
    for (TcpHost::Id id = 1; id <= 10; ++id) {
        ClientAttempt guesser = Client("00000000");
        auto m2 = Answered(id, guesser);
        ASSERT_TRUE(m2);
        Message3 m3;
        SplitKeys keys;
        // A guesser cannot authenticate the M2, so it has no M3 to send and the host learns the
        // outcome only from the close.
        EXPECT_EQ(guesser.Take(*m2, m3, keys), ClientAttempt::Outcome::Failed);
        TcpHost::Output out;
        host.Closed(id, out);  // the client saw the wrong secret and left
        ASSERT_GE(out.notices.size(), 1u);
        // Each close turns one pending attempt into a failed one, so the count keeps step with the
        // id: connection 3 gives 3.
        EXPECT_EQ(out.notices[0].failedAttempt, static_cast<int>(id));
        EXPECT_EQ(out.notices[0].reason, RefusedBecause::LeftDuringHandshake);
        // The tenth failure brings its own notice and, after it, the one that the secret is spent.
        if (id == 10) {
            ASSERT_EQ(out.notices.size(), 2u);
            EXPECT_EQ(out.notices[1].kind, Kind::SecretSpent);
        }
    }
    TcpHost::Output out;
    // This client holds the right secret and is refused all the same, as the limit belongs to the
    // secret and not to a client.
    TcpHost::Action action = RefusalOf(11, M1Body(Client()), out);
    EXPECT_EQ(action.bytes, (Buffer{0, 1, 2}));
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0].reason, RefusedBecause::SecretSpent);
}

TEST_F(TcpHostTest, NoFreeAttemptIsToldBeforeAnythingAboutTheM1)
{
    // Three failed and seven pending fill the budget with a place to spare.
    for (TcpHost::Id id = 1; id <= 3; ++id) {
        // The temporary attempt may go at once, since the host has all it needs in the M1.
        ASSERT_TRUE(Answered(id, Client("00000000")));
        TcpHost::Output out;
        host.Closed(id, out);
    }
    std::vector<ClientAttempt> pending;
    for (TcpHost::Id id = 4; id <= 10; ++id) {
        pending.push_back(Client());
        ASSERT_TRUE(Answered(id, pending.back()));
    }
    // The three closed connections gave their places back and seven of eight are taken, so the
    // refusals below can come only from the budget.
    ASSERT_LT(host.Taken(), TcpHost::PLACES);
    Buffer usedSid = M1Body(pending[0]), lowOrder = M1Body(Client());
    // The version byte and the sid are kept, so this M1 differs from a good one only in what
    // follows them.
    std::fill(lowOrder.begin() + 1 + SID_SIZE, lowOrder.end(), 0);
    TcpHost::Id id = 11;
    // With an attempt free these would part ways: the used sid would hear 3 and the last M1 would
    // get an M2. Code 2 for all three shows that the budget is asked first.
    for (const Buffer& body : {usedSid, lowOrder, M1Body(Client())}) {
        TcpHost::Output out;
        TcpHost::Action action = RefusalOf(id++, body, out);
        EXPECT_EQ(action.bytes, (Buffer{0, 1, 2}));
        // Nothing is announced, unlike after ten failures: the secret is not spent, as a pending
        // attempt may still succeed and leave the budget.
        EXPECT_TRUE(out.notices.empty());
        TcpHost::Output closed;
        // The close of a refused connection must not count as a failed attempt, which the totals
        // of 3 and 7 below confirm.
        host.Closed(action.id, closed);
    }
    EXPECT_EQ(host.Budget().Failed(), 3);
    EXPECT_EQ(host.Budget().Pending(), 7);
}

}  // namespace
