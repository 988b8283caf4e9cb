// Secure mode's TCP host behind the loop's seam, on a stand-in endpoint for
// the chat and the newcomers it takes itself, against the client's attempt: what goes out on
// each connection, in what order it is shut down and closed, and what is
// left of them when the endpoint restarts. The test's clock reaches each
// deadline at once.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "NewcomerStandIn.h"
#include "Poller.h"
#include "Messages.h"
#include "SecureTcpHost.h"
#include "SecureTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = LazyNow::Clock;
using Bodies = std::vector<std::vector<std::uint8_t>>;

const char* const SECRET = "48217730";
const std::size_t M2_FRAME_SIZE = secure::FRAME_HEADER_SIZE + secure::M2_SIZE;
const std::size_t REFUSAL_FRAME_SIZE = secure::FRAME_HEADER_SIZE + 1;
// What a client of the first version sends first: a frame of 48 bytes.
const std::string V1_FRAME = std::string("\x00\x30", 2) + std::string(48, '\x01');

sock::Address At(std::uint16_t port)
{
    return sock::Address::IPv4(sock::HostToNetwork32(0x7F000001), sock::HostToNetwork16(port));
}

std::string AsText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class SecureTcpHostTest : public SecureTest {
protected:
    void TearDown() override { EXPECT_EQ(end.faults, std::vector<std::string>{}); }

    // A newcomer from port, accepted once the wait finds the listener.
    sock::Handle Connect(std::uint16_t port)
    {
        sock::Handle connection = end.Open(At(port));
        Wake(NewcomerStandIn::LISTENER, platform::ACCEPT);
        return connection;
    }
    // The listener fails, and the endpoint starts over on its port.
    void Restart()
    {
        end.acceptFailure = MakeStatus(WsaError::NotSocket, NetErrorKind::General);
        Wake(NewcomerStandIn::LISTENER, platform::ACCEPT);
        EXPECT_EQ(end.reopens, 1);
    }
    // The wait finds these events on the connection.
    void Wake(sock::Handle connection, unsigned events)
    {
        platform::SocketEvents found;
        found.Add(connection, events);
        LazyNow step(now);
        Transport::News news(shown);
        host.Woken(found, step, news);
    }
    // The peer sends bytes, and the wait finds them.
    void FromPeer(sock::Handle connection, const std::string& bytes)
    {
        end[connection].incoming.push_back(bytes);
        Wake(connection, platform::READ);
    }
    void Expire()
    {
        LazyNow step(now);
        Transport::News news(shown);
        host.Expire(step, news);
    }
    // What the host asks the wait for on the connection.
    unsigned Asked(sock::Handle connection) const
    {
        platform::SocketEvents asked;
        host.AddSockets(asked);
        return asked.Of(connection);
    }
    std::size_t AskedSockets() const
    {
        platform::SocketEvents asked;
        host.AddSockets(asked);
        return asked.Size();
    }
    // The frames' bodies the connection's peer has received whole.
    Bodies Received(sock::Handle connection)
    {
        secure::FrameDecoder decoder;
        decoder.Feed(AsBytes(end[connection].sent));
        Bodies bodies;
        std::vector<std::uint8_t> body;
        for (int i = 0; i < 16 && decoder.Next(body) == secure::FrameResult::Frame; ++i)
            bodies.push_back(body);
        return bodies;
    }

    // A client with the secret, its M1 sent on the connection.
    secure::ClientAttempt Hello(sock::Handle connection)
    {
        std::optional<secure::ClientAttempt> attempt =
            secure::ClientAttempt::Start(AsBytes(SECRET));
        EXPECT_TRUE(attempt);
        std::vector<std::uint8_t> frame;
        secure::AppendM1Frame(attempt->M1(), frame);
        FromPeer(connection, AsText(frame));
        return std::move(*attempt);
    }
    // The client takes the host's M2 and makes its M3; false when no M2
    // came whole or it does not authenticate.
    bool TakeM2(sock::Handle connection, secure::ClientAttempt& attempt,
                std::vector<std::uint8_t>& m3Frame, secure::SplitKeys& keys)
    {
        Bodies bodies = Received(connection);
        if (bodies.empty())
            return false;
        secure::HostAnswer answer = secure::ClassifyHostAnswer(bodies[0]);
        secure::Message3 m3;
        if (answer.kind != secure::HostAnswer::Kind::M2 ||
            attempt.Take(answer.m2, m3, keys) != secure::ClientAttempt::Outcome::Taken)
            return false;
        secure::AppendM3Frame(m3, m3Frame);
        return true;
    }
    // A whole handshake on the connection; the client's session.
    std::optional<secure::Session> Handshake(sock::Handle connection)
    {
        secure::ClientAttempt attempt = Hello(connection);
        std::vector<std::uint8_t> m3;
        secure::SplitKeys keys;
        if (!TakeM2(connection, attempt, m3, keys))
            return std::nullopt;
        FromPeer(connection, AsText(m3));
        secure::Session session;
        if (!session.Start(keys, false))
            return std::nullopt;
        return session;
    }
    bool Shown(const std::string& text) const
    {
        for (const ShownLine& line : shown)
            if (line.text == text)
                return true;
        return false;
    }

    Clock::time_point now = Clock::time_point(1h);
    NewcomerStandIn end;
    SecureTcpHost host{end, end, AsBytes(SECRET)};
    std::vector<ShownLine> shown;
};

TEST_F(SecureTcpHostTest, TheFirstClientWhoseM3AuthenticatesBecomesTheChatAndTheRestAreClosed)
{
    sock::Handle silent = Connect(40001);
    sock::Handle other = Connect(40002);
    Hello(other);
    ASSERT_EQ(Received(other).size(), 1u);  // its M2: an attempt is pending
    sock::Handle first = Connect(40003);
    std::optional<secure::Session> client = Handshake(first);
    ASSERT_TRUE(client);

    EXPECT_TRUE(end[first].promoted);
    EXPECT_FALSE(end[first].closed);
    EXPECT_EQ(end.Handle(), first);
    EXPECT_TRUE(host.HasPeer());
    EXPECT_TRUE(host.Ready());
    EXPECT_TRUE(Shown("* Secure chat with 127.0.0.1:40003"));
    // The others close at once, with no frame; the one with an M2 out is
    // a failed attempt.
    EXPECT_TRUE(end[silent].closed);
    EXPECT_TRUE(end[other].closed);
    EXPECT_TRUE(end[silent].sent.empty());
    EXPECT_EQ(end[other].sent.size(), M2_FRAME_SIZE);
    EXPECT_TRUE(
        Shown("* Refused 127.0.0.1:40002: another client got in first"
              " (failed attempt 1 of 10)"));
    EXPECT_EQ(AskedSockets(), 1u);  // the listener alone
    EXPECT_FALSE(host.Due());

    // The confirmation follows the M2 on the chat's stream, then the chat.
    Bodies bodies = Received(first);
    ASSERT_EQ(bodies.size(), 2u);
    std::vector<std::uint8_t> plain;
    ASSERT_TRUE(secure::OpenFrame(*client, 0, bodies[1], plain));
    EXPECT_TRUE(plain.empty());
    std::vector<std::uint8_t> frame;
    ASSERT_TRUE(secure::SealFrame(*client, 0, AsBytes(std::string_view("hi\0", 3)), frame));
    std::string incoming = AsText(frame);
    LazyNow step(now);
    Transport::News news(shown);
    host.Received(incoming.data(), static_cast<std::int32_t>(incoming.size()), At(40003), step,
                  news);
    EXPECT_EQ(news.verdict, Transport::Verdict::GoOn);
    EXPECT_TRUE(Shown("hi"));
    std::int32_t count = 5;
    ASSERT_EQ(host.Send("back", count), 0);
    EXPECT_EQ(count, 5);
    bodies = Received(first);
    ASSERT_EQ(bodies.size(), 3u);
    ASSERT_TRUE(secure::OpenFrame(*client, 1, bodies[2], plain));
    EXPECT_EQ(AsText(plain), std::string("back\0", 5));
}

// A client that gave up in the backlog left its M1 and its end together:
// the end is read before the M1 is answered, so no M2 goes and nothing is
// counted. One that leaves once its M2 is out could test a guess with it,
// and is a failed attempt, named so.
TEST_F(SecureTcpHostTest, AnM1ReadWithItsEndCostsNothingAndLeavingAfterTheM2Counts)
{
    sock::Handle gaveUp = end.Open(At(40001));
    std::optional<secure::ClientAttempt> attempt = secure::ClientAttempt::Start(AsBytes(SECRET));
    ASSERT_TRUE(attempt);
    std::vector<std::uint8_t> frame;
    secure::AppendM1Frame(attempt->M1(), frame);
    end[gaveUp].incoming.push_back(AsText(frame));
    end[gaveUp].ended = true;
    Wake(NewcomerStandIn::LISTENER, platform::ACCEPT);
    EXPECT_TRUE(end[gaveUp].closed);
    EXPECT_TRUE(end[gaveUp].sent.empty());
    for (const ShownLine& line : shown)
        EXPECT_EQ(line.text.find("failed attempt"), std::string::npos) << line.text;

    sock::Handle left = Connect(40002);
    Hello(left);
    ASSERT_EQ(Received(left).size(), 1u);  // its M2
    end[left].ended = true;
    Wake(left, platform::READ);
    EXPECT_TRUE(end[left].closed);
    EXPECT_TRUE(
        Shown("* Refused 127.0.0.1:40002: left during its handshake (failed attempt 1 of 10)"));
}

// The pool's drops carried out: a silent connection over its source's cap
// is told refusal 3 and closed at once, the newcomer kept; and the wait
// watches what fits, handshakes first and the newest silent ones, while
// the rest are read in a sweep.
TEST_F(SecureTcpHostTest, DroppedSilentConnectionsHearRefusalThreeAndTheRestAreSwept)
{
    std::vector<sock::Handle> silent;
    for (std::uint16_t port = 40001; port <= 40000 + SilentPool::PER_SOURCE; ++port)
        silent.push_back(Connect(port));
    sock::Handle newcomer = Connect(41000);
    EXPECT_TRUE(end[silent[0]].closed);
    EXPECT_EQ(end[silent[0]].sent, std::string("\0\1\3", 3));
    EXPECT_FALSE(end[silent[1]].closed);
    EXPECT_FALSE(end[newcomer].closed);
    EXPECT_TRUE(Shown("* Refused 127.0.0.1:40001: too many handshakes at once"));

    // More than the wait can watch: the newest are watched, and an M1 on
    // the oldest left is found by the sweep.
    EXPECT_EQ(AskedSockets(), platform::SOCKETS_MAX);
    EXPECT_EQ(Asked(newcomer), platform::READ);
    EXPECT_EQ(Asked(silent[1]), 0u);
    ASSERT_TRUE(host.Due());
    std::optional<secure::ClientAttempt> attempt = secure::ClientAttempt::Start(AsBytes(SECRET));
    ASSERT_TRUE(attempt);
    std::vector<std::uint8_t> frame;
    secure::AppendM1Frame(attempt->M1(), frame);
    end[silent[1]].incoming.push_back(AsText(frame));
    now = *host.Due();
    Expire();
    EXPECT_EQ(Received(silent[1]).size(), 1u);  // its M2
    EXPECT_EQ(Asked(silent[1]), platform::READ);
}

// An accept that fails for want of descriptors never stops the host
// accepting: a silent connection is dropped for the newcomer, and the
// next accept, in the same pass, takes it.
TEST_F(SecureTcpHostTest, ShortOfDescriptorsASilentConnectionMakesRoomAndAcceptingGoesOn)
{
    sock::Handle silent = Connect(40001);
    sock::Handle client = end.Open(At(40002));
    end.acceptFailure = MakeStatus(WsaError::TooManySockets, NetErrorKind::General);
    Wake(NewcomerStandIn::LISTENER, platform::ACCEPT);
    EXPECT_TRUE(end[silent].closed);
    EXPECT_EQ(end[silent].sent, std::string("\0\1\3", 3));
    ASSERT_TRUE(Handshake(client));
    EXPECT_EQ(end.reopens, 0);
    EXPECT_TRUE(Shown(DescribeError(MakeStatus(WsaError::TooManySockets, NetErrorKind::General))));
}

// More newcomers than one pass takes: the rest are taken at once after,
// whether or not the wait marks the listener again, and the listener stays
// the transport's all the while.
TEST_F(SecureTcpHostTest, NewcomersBeyondOnePassAreTakenInTheNextAndTheListenerStaysAsked)
{
    std::vector<sock::Handle> waiting;
    for (std::uint16_t port = 40001; port <= 40200; ++port)
        waiting.push_back(end.Open(At(port)));
    Wake(NewcomerStandIn::LISTENER, platform::ACCEPT);
    EXPECT_EQ(Asked(NewcomerStandIn::LISTENER), platform::ACCEPT);
    ASSERT_TRUE(host.Due());
    EXPECT_LE(*host.Due(), now);
    Expire();
    // Every one was accepted: those past a source's cap closed with refusal 3.
    std::size_t dropped = 0;
    for (sock::Handle h : waiting)
        dropped += end[h].closed && end[h].sent == std::string("\0\1\3", 3) ? 1 : 0;
    EXPECT_EQ(dropped, waiting.size() - SilentPool::PER_SOURCE);
    EXPECT_EQ(Asked(NewcomerStandIn::LISTENER), platform::ACCEPT);
}

// What a connection's socket takes of the M2: the rest waits for a wake-up
// that finds room, asked for only while something waits, and the client
// gets it whole and in order.
TEST_F(SecureTcpHostTest, WhatASocketDoesNotTakeGoesWhenItIsWritable)
{
    struct Case {
        const char* name;
        std::size_t chunk;                             // the most a send takes
        std::vector<std::optional<std::size_t>> room;  // at first, then at each wake-up
    };
    const std::size_t any = std::numeric_limits<std::size_t>::max();
    const Case cases[] = {
        {"blocked at once", any, {0, std::nullopt}},
        {"a byte a send, never blocked", 1, {std::nullopt}},
        {"a part, then blocked, twice", 30, {40, 0, 50, std::nullopt}},
        {"all but the last byte", any, {M2_FRAME_SIZE - 1, std::nullopt}},
    };
    std::uint16_t port = 40000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sock::Handle connection = Connect(++port);
        EXPECT_EQ(Asked(connection), platform::READ);
        end[connection].chunk = c.chunk;
        end[connection].room = c.room[0];
        secure::ClientAttempt client = Hello(connection);
        for (std::size_t wake = 1; wake < c.room.size(); ++wake) {
            ASSERT_LT(end[connection].sent.size(), M2_FRAME_SIZE);
            EXPECT_EQ(Asked(connection), platform::READ | platform::WRITE);
            // A wake-up for reading alone sends nothing more.
            std::size_t before = end[connection].sent.size();
            Wake(connection, platform::READ);
            EXPECT_EQ(end[connection].sent.size(), before);
            end[connection].room = c.room[wake];
            Wake(connection, platform::WRITE);
        }
        EXPECT_EQ(end[connection].sent.size(), M2_FRAME_SIZE);
        EXPECT_EQ(Asked(connection), platform::READ);
        std::vector<std::uint8_t> m3;
        secure::SplitKeys keys;
        EXPECT_TRUE(TakeM2(connection, client, m3, keys));
    }
}

// A refusal is sent whole, then sending is shut down, then what comes is
// read and dropped until the peer closes or the drain's time is up, and
// only then is the connection closed.
TEST_F(SecureTcpHostTest, ARefusalGoesWholeThenShutdownThenADrainThenTheClose)
{
    struct Case {
        const char* name;
        bool chatOn;
        std::string firstFrame;
        std::uint8_t refusal;
        const char* notice;
        bool peerCloses;  // else the drain's time runs out
    };
    const Case cases[] = {
        {"a v1 client", false, V1_FRAME, 3, "another version", true},
        {"a v1 client that stays", false, V1_FRAME, 3, "another version", false},
        {"plain text", false, "hello\n", 3, "not a secure client", false},
        {"a chat is on", true, "", 1, "busy with another client", true},
        {"a chat is on, and the client stays", true, "", 1, "busy with another client", false},
    };
    std::uint16_t port = 40000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.chatOn && !host.HasPeer()) {
            ASSERT_TRUE(Handshake(Connect(39000)));
        }
        ASSERT_EQ(host.HasPeer(), c.chatOn);
        sock::Handle connection = Connect(++port);
        end[connection].room = 1;
        if (c.firstFrame.empty())
            Hello(connection);
        else
            FromPeer(connection, c.firstFrame);
        const Clock::time_point refused = now;
        EXPECT_TRUE(Shown("* Refused 127.0.0.1:" + std::to_string(port) + ": " + c.notice));
        // A byte of it is out: no shutdown yet.
        EXPECT_EQ(end[connection].sent.size(), 1u);
        EXPECT_FALSE(end[connection].sentAtShutdown);
        EXPECT_EQ(Asked(connection), platform::READ | platform::WRITE);
        EXPECT_EQ(host.Due(), refused + SecureTcpHost::DRAIN_TIME);

        now += 100ms;
        end[connection].room.reset();
        Wake(connection, platform::WRITE);
        EXPECT_EQ(end[connection].sentAtShutdown, REFUSAL_FRAME_SIZE);
        Bodies bodies = Received(connection);
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0], std::vector<std::uint8_t>{c.refusal});
        EXPECT_EQ(Asked(connection), platform::READ);

        // What comes now is dropped, unanswered and unremarked.
        const std::size_t lines = shown.size();
        FromPeer(connection, std::string(100, '\x02'));
        FromPeer(connection, V1_FRAME);
        EXPECT_TRUE(end[connection].incoming.empty());
        EXPECT_EQ(end[connection].sent.size(), REFUSAL_FRAME_SIZE);
        EXPECT_EQ(shown.size(), lines);
        EXPECT_FALSE(end[connection].closed);

        if (c.peerCloses) {
            end[connection].ended = true;
            Wake(connection, platform::READ);
            EXPECT_TRUE(end[connection].closed);
            EXPECT_TRUE(end[connection].endBeforeClose);
        } else {
            now = refused + SecureTcpHost::DRAIN_TIME - 1ms;
            Expire();
            EXPECT_FALSE(end[connection].closed);
            now = refused + SecureTcpHost::DRAIN_TIME;
            Expire();
            EXPECT_TRUE(end[connection].closed);
            EXPECT_FALSE(end[connection].endBeforeClose);
        }
        EXPECT_EQ(Asked(connection), 0u);
        EXPECT_FALSE(host.Due());
    }
}

// An M3 that does not authenticate is the client's own failure: no
// refusal, the connection closed at once, and the attempt counted.
TEST_F(SecureTcpHostTest, AnM3ThatFailsClosesItsConnectionAtOnceWithoutAFrame)
{
    sock::Handle connection = Connect(40001);
    secure::ClientAttempt client = Hello(connection);
    std::vector<std::uint8_t> m3;
    secure::SplitKeys keys;
    ASSERT_TRUE(TakeM2(connection, client, m3, keys));
    m3.back() ^= 1;
    FromPeer(connection, AsText(m3));
    EXPECT_TRUE(end[connection].closed);
    EXPECT_FALSE(end[connection].sentAtShutdown);
    EXPECT_EQ(end[connection].sent.size(), M2_FRAME_SIZE);
    EXPECT_FALSE(host.HasPeer());
    EXPECT_TRUE(Shown("* Refused 127.0.0.1:40001: wrong secret (failed attempt 1 of 10)"));
}

// With every place taken by a handshake under way, a send that fails ends
// its own connection alone, and newcomers are taken all the while.
struct SendFailure {
    const char* name;
    bool refused;     // the first frame is v1's, else an M1
    bool blockFirst;  // part goes, and the rest fails on the write wake-up
};

void PrintTo(const SendFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

class SecureTcpHostSendFailureTest : public SecureTcpHostTest,
                                     public testing::WithParamInterface<SendFailure> {};

TEST_P(SecureTcpHostSendFailureTest, EndsItsConnectionAloneAndFreesItsPlace)
{
    const NetStatus RESET = MakeStatus(WsaError::ConnectionReset, NetErrorKind::General);
    std::vector<sock::Handle> others;
    for (std::uint16_t port = 40001; port < 40000 + secure::TcpHost::PLACES; ++port) {
        others.push_back(Connect(port));
        Hello(others.back());
    }
    sock::Handle failing = Connect(40008);
    if (GetParam().blockFirst)
        end[failing].room = 2;
    else
        end[failing].sendFailure = RESET;
    if (GetParam().refused)
        FromPeer(failing, V1_FRAME);
    else
        Hello(failing);
    if (GetParam().blockFirst) {
        EXPECT_FALSE(end[failing].closed);
        EXPECT_EQ(end[failing].sent.size(), 2u);
        end[failing].sendFailure = RESET;
        Wake(failing, platform::WRITE);
    }

    EXPECT_TRUE(end[failing].closed);
    EXPECT_FALSE(end[failing].sentAtShutdown);
    EXPECT_EQ(AskedSockets(), others.size() + 1);  // and the listener
    for (sock::Handle h : others) {
        EXPECT_FALSE(end[h].closed);
        EXPECT_EQ(end[h].sent.size(), M2_FRAME_SIZE);
        EXPECT_EQ(Asked(h), platform::READ);
    }
    EXPECT_EQ(Asked(NewcomerStandIn::LISTENER), platform::ACCEPT);
}

INSTANTIATE_TEST_SUITE_P(, SecureTcpHostSendFailureTest,
                         testing::Values(SendFailure{"TheM2", false, false},
                                         SendFailure{"TheRestOfTheM2", false, true},
                                         SendFailure{"ARefusal", true, false},
                                         SendFailure{"TheRestOfARefusal", true, true}),
                         [](const testing::TestParamInfo<SendFailure>& info) {
                             return std::string(info.param.name);
                         });

// A listener that fails has the endpoint start over, and every socket goes
// with it: the transport keeps no connection, touches none of the old
// sockets, and an attempt whose M2 was out stays a failed one.
TEST_F(SecureTcpHostTest, AfterARestartNoConnectionIsLeftAndAnAttemptWithItsM2OutStaysCounted)
{
    sock::Handle answered = Connect(40001);
    Hello(answered);
    sock::Handle silent = Connect(40002);
    sock::Handle refused = Connect(40003);
    end[refused].room = 1;  // its refusal not yet out
    FromPeer(refused, "hello\n");
    ASSERT_TRUE(host.Due());

    Restart();
    EXPECT_TRUE(Shown(DescribeError(MakeStatus(WsaError::NotSocket, NetErrorKind::General))));
    EXPECT_EQ(AskedSockets(), 1u);  // the listener alone
    EXPECT_FALSE(host.Due());
    EXPECT_TRUE(
        Shown("* Refused 127.0.0.1:40001: left during its handshake (failed attempt 1 of 10)"));
    // Nothing is left to time out, to drain, or to answer the wait for.
    now += 10s;
    Expire();
    Wake(answered, platform::READ | platform::WRITE);
    Wake(silent, platform::READ);
    Wake(refused, platform::WRITE);

    // Every place is free, and the count goes on from there.
    std::vector<sock::Handle> newcomers;
    for (std::uint16_t port = 40011; port <= 40018; ++port)
        newcomers.push_back(Connect(port));
    secure::ClientAttempt client = Hello(newcomers[0]);
    std::vector<std::uint8_t> m3;
    secure::SplitKeys keys;
    ASSERT_TRUE(TakeM2(newcomers[0], client, m3, keys));
    m3.back() ^= 1;
    FromPeer(newcomers[0], AsText(m3));
    EXPECT_TRUE(Shown("* Refused 127.0.0.1:40011: wrong secret (failed attempt 2 of 10)"));
}

// A chat on at the restart is over: the next client is answered, not told
// the host is busy.
TEST_F(SecureTcpHostTest, AfterARestartMidChatTheNextClientIsAnswered)
{
    ASSERT_TRUE(Handshake(Connect(40001)));
    ASSERT_TRUE(host.HasPeer());
    Restart();
    EXPECT_FALSE(host.HasPeer());
    EXPECT_FALSE(host.Ready());

    sock::Handle next = Connect(40002);
    ASSERT_TRUE(Handshake(next));
    EXPECT_TRUE(end[next].promoted);
    EXPECT_TRUE(Shown("* Secure chat with 127.0.0.1:40002"));
}

}  // namespace
