// The loop's decisions, on a stand-in endpoint and console and a wait that
// reports what each test scripts: who ends the chat with which status, what
// is shown, what goes out and to whom, and what the next wait watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ChatLoop.h"
#include "EndpointWithoutAside.h"
#include "Attempt.h"
#include "Messages.h"
#include "SecureTestSupport.h"
#include "WaitPlan.h"
#include "Messages.h"

namespace {

using Lines = std::vector<std::string>;

sock::Address At(std::uint16_t port)
{
    return sock::Address::IPv4(sock::HostToNetwork32(0x7F000001), sock::HostToNetwork16(port));
}

const sock::Handle SOCKET_HANDLE = 3;
const sock::Handle LISTENER_HANDLE = 4;
const NetStatus RESET = MakeStatus(WsaError::ConnectionReset, NetErrorKind::General);
const NetStatus NOT_CONNECTED = MakeStatus(WsaError::NotConnected, NetErrorKind::General);

struct Arrival {
    NetStatus status = 0;
    std::string bytes;
    sock::Address from;
};

struct Sent {
    std::string bytes;
    sock::Address to;
    bool operator==(const Sent&) const = default;
};

class FakeEndpoint final : public EndpointWithoutAside {
public:
    NetState State() const override { return state; }
    NetRole Role() const override { return role; }
    sock::Handle Handle() const override { return handle; }
    sock::Handle Listener() const override { return listener; }
    const sock::Address& Remote() const override { return remote; }

    // One scripted arrival a call; nothing once they are used up.
    NetStatus Receive(char* buffer, std::int32_t& count, sock::Address& from) override
    {
        if (arrivals.empty()) {
            count = 0;
            return 0;
        }
        Arrival next = arrivals.front();
        arrivals.pop_front();
        count = static_cast<std::int32_t>(next.bytes.copy(buffer, static_cast<std::size_t>(count)));
        from = next.from;
        return next.status;
    }
    NetStatus Send(const char* data, std::int32_t& count, const sock::Address& to) override
    {
        // As Net: a host between clients has no stream to send on.
        return Deliver(data, count, to, state == NetState::TcpWaiting ? NOT_CONNECTED : 0);
    }
    // A connection taken aside is SOCKET_HANDLE too, with the same script.
    NetStatus AcceptAside(sock::Handle& connection, sock::Address& peer) override
    {
        connection = sock::INVALID_HANDLE;
        peer = At(7000);
        if (!acceptOutcomes.empty() && acceptOutcomes.front() == Accepted::Client)
            connection = SOCKET_HANDLE;
        if (!acceptOutcomes.empty())
            acceptOutcomes.pop_front();
        return 0;
    }
    NetStatus ReceiveOn(sock::Handle, char* buffer, std::int32_t& count) override
    {
        sock::Address from;
        return Receive(buffer, count, from);
    }
    NetStatus SendOn(sock::Handle, const char* data, std::int32_t& count) override
    {
        return Deliver(data, count, sock::Address{}, 0);
    }
    void Promote(sock::Handle connection, const sock::Address& peer) override
    {
        handle = connection;
        remote = peer;
        state = NetState::TcpConnected;
    }
    NetStatus Deliver(const char* data, std::int32_t& count, const sock::Address& to,
                      NetStatus status)
    {
        if (!sendLimits.empty()) {
            count = std::min(count, sendLimits.front());
            sendLimits.pop_front();
        }
        if (status == 0 && !sendFailures.empty()) {
            status = sendFailures.front();
            sendFailures.pop_front();
        }
        if (status != 0) {
            count = 0;
            return status;
        }
        sent.push_back({std::string(data, static_cast<std::size_t>(count)), to});
        return 0;
    }
    NetStatus Accept(Accepted& outcome, sock::Address& peer) override
    {
        outcome = Accepted::None;
        if (!acceptOutcomes.empty()) {
            outcome = acceptOutcomes.front();
            acceptOutcomes.pop_front();
        }
        peer = At(7000);
        if (outcome == Accepted::Client) {
            handle = SOCKET_HANDLE;
            state = NetState::TcpConnected;
        }
        NetStatus status = acceptStatus;
        acceptStatus = 0;
        return status;
    }
    void DropClient() override
    {
        ++drops;
        handle = sock::INVALID_HANDLE;
        state = NetState::TcpWaiting;
    }
    NetStatus FinishConnect(bool) override { return 0; }
    NetStatus Reopen() override
    {
        ++reopens;
        if (reopenStatus != 0)
            handle = listener = sock::INVALID_HANDLE;
        return reopenStatus;
    }

    NetState state = NetState::Udp;
    NetRole role = NetRole::Host;
    sock::Handle handle = SOCKET_HANDLE;
    sock::Handle listener = sock::INVALID_HANDLE;
    sock::Address remote;
    std::deque<Arrival> arrivals;
    std::deque<NetStatus> sendFailures;
    std::deque<std::int32_t> sendLimits;  // the most each send takes
    std::deque<Accepted> acceptOutcomes;  // then none waiting
    NetStatus acceptStatus = 0;
    NetStatus reopenStatus = 0;
    std::vector<Sent> sent;
    int drops = 0;
    int reopens = 0;
};

class FakeConsole final : public LoopConsole {
public:
    bool Show(const std::vector<ShownLine>& lines) override
    {
        for (const ShownLine& line : lines) {
            shown.push_back(line.text);
            kinds.push_back(line.kind);
            // As on a pipe: what the operator typed is not shown.
            if (line.kind != LineKind::Sent)
                screen += line.text + "\n";
        }
        return true;
    }
    bool ShowsAsIs() const override { return asIs; }
    bool ShowAsIs(std::string_view line) override
    {
        screen += line;
        ++asIsLines;
        return !asIsFails;
    }
    // Lines typed wait in typed; reads bring nothing more.
    void ReadInput() override { ++reads; }
    const std::string* NextLine() const override { return typed.empty() ? nullptr : &typed[0]; }
    void LineTaken() override { typed.erase(typed.begin()); }
    std::size_t WaitingLines() const override { return typed.size(); }
    bool WantsInput(bool room) override { return room && typed.empty(); }
    void Refresh() override {}
    bool InputOpen() const override { return true; }
    bool OnTerminal() const override { return terminal; }
    bool LeaveAsked() const override { return leave; }
    int TakeEndPresses() override { return std::exchange(endPresses, 0); }

    // What was shown of one kind, or of every other.
    Lines Only(LineKind kind, bool other = false) const
    {
        Lines picked;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if ((kinds[i] == kind) != other)
                picked.push_back(shown[i]);
        }
        return picked;
    }

    Lines typed;
    Lines shown;
    std::vector<LineKind> kinds;
    bool terminal = false;
    bool leave = false;
    int endPresses = 0;
    int reads = 0;
    // A console that takes received lines as they are, as one on a pipe
    // with no timestamps and no transcript does; screen has what both ways
    // wrote, as a pipe would.
    bool asIs = false;
    bool asIsFails = false;
    int asIsLines = 0;
    std::string screen;
};

// Reports each scripted readiness in turn and keeps what each wait was
// asked to watch; once the script is used up, the output is gone, which
// ends any chat with status 1.
struct ScriptedWait {
    platform::Ready operator()(const platform::Waiting& waiting)
    {
        asked.push_back(waiting);
        if (script.empty()) {
            platform::Ready gone;
            gone.outputGone = true;
            return gone;
        }
        platform::Ready next = script.front();
        script.pop_front();
        return next;
    }
    std::deque<platform::Ready> script;
    std::vector<platform::Waiting> asked;
};

platform::Ready SocketReady()
{
    platform::Ready ready;
    ready.sockets.Add(SOCKET_HANDLE, platform::READ);
    return ready;
}

// The socket a wait was asked to watch for event, or none.
sock::Handle Watched(const platform::Waiting& waiting, platform::Event event)
{
    for (std::size_t i = 0; i < waiting.sockets.Size(); ++i) {
        if (waiting.sockets[i].events & event)
            return waiting.sockets[i].socket;
    }
    return sock::INVALID_HANDLE;
}

struct Loop {
    int Run(Protocol protocol, const secure::SecretStore* secret = nullptr)
    {
        return RunChat(endpoint, console, ChatSetup{protocol, 5000, secret},
                       [this](const platform::Waiting& waiting) { return wait(waiting); });
    }
    FakeEndpoint endpoint;
    FakeConsole console;
    ScriptedWait wait;
};

TEST(ChatLoop, ClientEndsWithZeroOnlyWhenItsHostClosesTheChat)
{
    const struct {
        NetStatus status;
        int exitStatus;
    } cases[] = {{NET_REMOTE_CLOSED, 0}, {RESET, 1}};
    for (const auto& c : cases) {
        Loop loop;
        loop.endpoint.role = NetRole::Client;
        loop.endpoint.state = NetState::TcpConnected;
        loop.endpoint.remote = At(5000);
        loop.endpoint.arrivals = {{0, "half a li", {}}, {c.status, "", {}}};
        loop.wait.script = {SocketReady()};
        EXPECT_EQ(loop.Run(Protocol::Tcp), c.exitStatus) << DescribeError(c.status);
        // What was held shows before the reason the chat ended.
        EXPECT_EQ(loop.console.shown,
                  Lines({"* Connected to 127.0.0.1:5000", "half a li", DescribeError(c.status)}));
    }
}

TEST(ChatLoop, UdpHostTellsWhoRepliesGoToAndAnswersTheLatestSender)
{
    Loop loop;
    loop.endpoint.arrivals = {{0, std::string("one", 4), At(6000)},
                              {0, std::string("two", 4), At(6000)},
                              {0, std::string("three", 6), At(7000)}};
    loop.wait.script = {SocketReady(), SocketReady()};
    loop.console.typed = {"reply"};
    EXPECT_EQ(loop.Run(Protocol::Udp), 1);
    EXPECT_EQ(loop.console.shown, Lines({"* Replies now go to 127.0.0.1:6000", "one", "reply",
                                         "two", "* Replies now go to 127.0.0.1:7000", "three"}));
    EXPECT_EQ(loop.console.kinds,
              std::vector<LineKind>({LineKind::Notice, LineKind::Received, LineKind::Sent,
                                     LineKind::Received, LineKind::Notice, LineKind::Received}));
    ASSERT_EQ(loop.endpoint.sent.size(), 1u);
    // The typed line went out after the first pass, before the third sender.
    EXPECT_EQ(loop.endpoint.sent[0], (Sent{std::string("reply", 6), At(6000)}));
}

TEST(ChatLoop, HostKeepsGoingAfterReceiveErrorsThatLeaveItASocket)
{
    // An oversized datagram leaves the socket as it was; a TCP client's
    // reset ends that client only; any other error reopens the host's port.
    const NetStatus tooBig = MakeStatus(WsaError::MessageSize, NetErrorKind::General);
    Loop udp;
    udp.endpoint.arrivals = {{tooBig, "", {}}, {0, std::string("after", 6), At(6000)}};
    udp.wait.script = {SocketReady()};
    EXPECT_EQ(udp.Run(Protocol::Udp), 1);
    EXPECT_EQ(udp.console.shown,
              Lines({DescribeError(tooBig), "* Replies now go to 127.0.0.1:6000", "after"}));
    EXPECT_EQ(udp.endpoint.reopens, 0);

    Loop tcp;
    tcp.endpoint.state = NetState::TcpConnected;
    tcp.endpoint.listener = LISTENER_HANDLE;
    tcp.endpoint.arrivals = {{RESET, "", {}}};
    EXPECT_EQ(tcp.Run(Protocol::Tcp), 1);
    EXPECT_EQ(tcp.endpoint.drops, 1);
    EXPECT_EQ(tcp.endpoint.reopens, 0);
    // The next wait watches the listener for the next client, and no socket.
    ASSERT_EQ(tcp.wait.asked.size(), 1u);
    EXPECT_EQ(Watched(tcp.wait.asked[0], platform::ACCEPT), LISTENER_HANDLE);
    EXPECT_EQ(Watched(tcp.wait.asked[0], platform::READ), sock::INVALID_HANDLE);

    Loop broken;
    broken.endpoint.arrivals = {{RESET, "", {}}};
    EXPECT_EQ(broken.Run(Protocol::Udp), 1);
    EXPECT_EQ(broken.endpoint.reopens, 1);
    EXPECT_EQ(broken.console.shown, Lines({DescribeError(RESET)}));
}

TEST(ChatLoop, HostWhoseReopenFailsEndsWithOne)
{
    const NetStatus inUse = MakeStatus(10048, NetErrorKind::Bind);
    Loop loop;
    loop.endpoint.arrivals = {{RESET, "", {}}};
    loop.endpoint.reopenStatus = inUse;
    EXPECT_EQ(loop.Run(Protocol::Udp), 1);
    EXPECT_EQ(loop.console.shown, Lines({DescribeError(RESET), DescribeError(inUse)}));
    // It ended at once, without waiting for anything more.
    EXPECT_TRUE(loop.wait.asked.empty());
}

// A line that did not go out waits for what can let it go: a peer that is
// not there yet comes with an accept or a datagram, which wake the loop by
// themselves; a slow peer's socket says when it has room; only a failure
// that may pass is tried again on a timer.
TEST(ChatLoop, ALineThatDidNotGoWaitsForWhatCanLetItGo)
{
    const NetStatus noBuffers = MakeStatus(WsaError::NoBuffers, NetErrorKind::General);
    const NetStatus busy = MakeStatus(WsaError::WouldBlock, NetErrorKind::General);
    const struct {
        const char* what;
        NetRole role;
        NetStatus failure;
        int timeoutMs;
        sock::Handle writable;
        Lines errors;
    } cases[] = {
        {"a UDP host nobody has written to",
         NetRole::Host,
         NOT_CONNECTED,
         -1,
         sock::INVALID_HANDLE,
         {DescribeError(NOT_CONNECTED)}},
        {"a failure that may pass",
         NetRole::Client,
         noBuffers,
         SEND_RETRY_MS,
         sock::INVALID_HANDLE,
         {DescribeError(noBuffers)}},
        {"a slow peer", NetRole::Client, busy, -1, SOCKET_HANDLE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Loop loop;
        loop.endpoint.role = c.role;
        loop.endpoint.remote = At(5000);
        loop.endpoint.sendFailures = {c.failure, c.failure};
        loop.console.typed = {"hi"};
        loop.wait.script = {platform::Ready{}, platform::Ready{}};
        EXPECT_EQ(loop.Run(Protocol::Udp), 1);
        // The line shows once, when typed, and an error once, however often
        // it is tried.
        EXPECT_EQ(loop.console.Only(LineKind::Sent), Lines({"hi"}));
        EXPECT_EQ(loop.console.Only(LineKind::Error), c.errors);
        ASSERT_EQ(loop.endpoint.sent.size(), 1u);
        EXPECT_EQ(loop.endpoint.sent[0].bytes, std::string("hi", 3));
        ASSERT_EQ(loop.wait.asked.size(), 3u);
        for (int i : {0, 1}) {
            EXPECT_EQ(loop.wait.asked[i].timeoutMs, c.timeoutMs) << i;
            EXPECT_EQ(Watched(loop.wait.asked[i], platform::WRITE), c.writable) << i;
        }
        // Gone: nothing due, nothing watched for it.
        EXPECT_EQ(loop.wait.asked[2].timeoutMs, -1);
        EXPECT_EQ(Watched(loop.wait.asked[2], platform::WRITE), sock::INVALID_HANDLE);
    }
}

// A send can be the first to meet a reset: it ends the stream as a receive
// would, once; a host's line waits for its next client.
TEST(ChatLoop, SendThatFindsTheStreamEndedEndsItAsAReceiveWould)
{
    for (NetRole role : {NetRole::Host, NetRole::Client}) {
        SCOPED_TRACE(role == NetRole::Host ? "host" : "client");
        Loop loop;
        loop.endpoint.role = role;
        loop.endpoint.state = NetState::TcpConnected;
        if (role == NetRole::Host)
            loop.endpoint.listener = LISTENER_HANDLE;
        loop.endpoint.sendFailures = {RESET};
        loop.console.typed = {"hi"};
        EXPECT_EQ(loop.Run(Protocol::Tcp), 1);
        EXPECT_TRUE(loop.endpoint.sent.empty());
        if (role == NetRole::Client) {
            EXPECT_EQ(loop.console.shown,
                      Lines({"* Connected to 0.0.0.0:0", "hi", DescribeError(RESET)}));
            EXPECT_TRUE(loop.wait.asked.empty());
            continue;
        }
        EXPECT_EQ(loop.console.shown, Lines({"hi", DescribeError(RESET)}));
        EXPECT_EQ(loop.endpoint.drops, 1);
        ASSERT_EQ(loop.wait.asked.size(), 1u);
        EXPECT_EQ(Watched(loop.wait.asked[0], platform::ACCEPT), LISTENER_HANDLE);
        EXPECT_EQ(Watched(loop.wait.asked[0], platform::READ), sock::INVALID_HANDLE);
    }
}

TEST(ChatLoop, ListenerWhoseAcceptFailsInPassingIsWatchedAgainLater)
{
    const NetStatus noBuffers = MakeStatus(WsaError::NoBuffers, NetErrorKind::General);
    Loop loop;
    loop.endpoint.state = NetState::TcpWaiting;
    loop.endpoint.handle = sock::INVALID_HANDLE;
    loop.endpoint.listener = LISTENER_HANDLE;
    loop.endpoint.acceptStatus = noBuffers;
    platform::Ready listener;
    listener.sockets.Add(LISTENER_HANDLE, platform::ACCEPT);
    loop.wait.script = {listener};
    EXPECT_EQ(loop.Run(Protocol::Tcp), 1);
    EXPECT_EQ(loop.console.shown, Lines({DescribeError(noBuffers)}));
    EXPECT_EQ(loop.endpoint.reopens, 0);
    ASSERT_EQ(loop.wait.asked.size(), 2u);
    EXPECT_EQ(Watched(loop.wait.asked[0], platform::ACCEPT), LISTENER_HANDLE);
    EXPECT_EQ(Watched(loop.wait.asked[1], platform::ACCEPT), sock::INVALID_HANDLE);
    EXPECT_GT(loop.wait.asked[1].timeoutMs, 0);
    EXPECT_LE(loop.wait.asked[1].timeoutMs, ACCEPT_RETRY_MS);
}

// A client already waiting when the host starts is taken once the wait
// reports it, not before the first wait.
TEST(ChatLoop, AHostAcceptsOnlyWhenItsWaitReportsAClient)
{
    Loop loop;
    loop.endpoint.state = NetState::TcpWaiting;
    loop.endpoint.handle = sock::INVALID_HANDLE;
    loop.endpoint.listener = LISTENER_HANDLE;
    loop.endpoint.acceptOutcomes = {Accepted::Client};
    EXPECT_EQ(loop.Run(Protocol::Tcp), 1);
    EXPECT_EQ(loop.console.shown, Lines{});
    ASSERT_EQ(loop.wait.asked.size(), 1u);
    EXPECT_EQ(Watched(loop.wait.asked[0], platform::ACCEPT), LISTENER_HANDLE);
}

TEST(ChatLoop, LinesBeyondTheQueueWaitUnreadUntilThereIsRoomAndAllGoOutInOrder)
{
    const NetStatus busy = MakeStatus(WsaError::WouldBlock, NetErrorKind::General);
    const NetStatus notConnected = MakeStatus(WsaError::NotConnected, NetErrorKind::General);
    const struct {
        const char* what;
        bool terminal;
        std::deque<NetStatus> failures;
        Lines shown;
    } cases[] = {
        // A peer that takes its messages slowly is no failure to report.
        {"a pipe, the peer slow", false, {busy}, {}},
        {"a terminal, no peer yet",
         true,
         {notConnected, notConnected},
         {DescribeError(notConnected), "* Waiting for the peer to take 600 lines"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Loop loop;
        loop.console.terminal = c.terminal;
        Lines expected;
        for (int i = 0; i < 600; ++i)
            expected.push_back("line " + std::to_string(i));
        loop.console.typed = expected;
        loop.endpoint.sendFailures = c.failures;
        loop.wait.script.assign(c.failures.size(), platform::Ready{});
        EXPECT_EQ(loop.Run(Protocol::Udp), 1);
        EXPECT_EQ(loop.console.Only(LineKind::Sent, true), c.shown);
        // Each shown once, as it went into the queue.
        EXPECT_EQ(loop.console.Only(LineKind::Sent), expected);
        Lines sent;
        for (const Sent& message : loop.endpoint.sent)
            sent.push_back(message.bytes.substr(0, message.bytes.size() - 1));
        EXPECT_EQ(sent, expected);
        // Not watched while lines wait for room, nor read; watched again
        // once they have gone.
        ASSERT_EQ(loop.wait.asked.size(), c.failures.size() + 1);
        for (std::size_t i = 0; i < c.failures.size(); ++i) {
            EXPECT_FALSE(loop.wait.asked[i].input) << i;
            EXPECT_EQ(loop.wait.asked[i].timeoutMs, -1) << i;
        }
        EXPECT_TRUE(loop.wait.asked.back().input);
        EXPECT_EQ(loop.console.reads, 0);
    }
}

TEST(ChatLoop, AMessageCutShortByAClientThatLeftGoesWholeToTheNext)
{
    const NetStatus busy = MakeStatus(WsaError::WouldBlock, NetErrorKind::General);
    Loop loop;
    loop.endpoint.state = NetState::TcpConnected;
    loop.endpoint.listener = LISTENER_HANDLE;
    loop.console.typed = {"hello"};
    // The client takes two bytes, then nothing; then it resets.
    loop.endpoint.sendLimits = {2};
    loop.endpoint.sendFailures = {0, busy};
    loop.endpoint.arrivals = {{0, "", {}}, {RESET, "", {}}};
    loop.endpoint.acceptOutcomes = {Accepted::Client};
    platform::Ready listener;
    listener.sockets.Add(LISTENER_HANDLE, platform::ACCEPT);
    loop.wait.script = {SocketReady(), listener};
    EXPECT_EQ(loop.Run(Protocol::Tcp), 1);
    EXPECT_EQ(loop.endpoint.sent, std::vector<Sent>({{"he", sock::Address{}},
                                                     {std::string("hello", 6), sock::Address{}}}));
    EXPECT_EQ(loop.console.shown,
              Lines({"hello", DescribeError(RESET), DescribeError(NOT_CONNECTED),
                     "* Client 127.0.0.1:7000 connected"}));
}

// Secure mode's frames that a full stream held back wait for room, as
// queued lines do, rather than for a timer: here the host's M2 meets a
// full send buffer after ten bytes.
class SecureLoop : public SecureTest {};

TEST_F(SecureLoop, AFrameHeldBackByAFullStreamGoesWhenThereIsRoom)
{
    const NetStatus busy = MakeStatus(WsaError::WouldBlock, NetErrorKind::General);
    secure::SecretStore secret;
    ASSERT_TRUE(secret.Set("48217730"));
    auto client = secure::ClientAttempt::Start(secret.View());
    ASSERT_TRUE(client);
    std::vector<std::uint8_t> frame;
    secure::AppendM1Frame(client->M1(), frame);

    Loop loop;
    loop.endpoint.state = NetState::TcpWaiting;
    loop.endpoint.handle = sock::INVALID_HANDLE;
    loop.endpoint.listener = LISTENER_HANDLE;
    loop.endpoint.acceptOutcomes = {Accepted::Client};
    loop.endpoint.arrivals = {{0, std::string(frame.begin(), frame.end()), At(7000)}};
    // Ten bytes go, then the stream is full until the wait finds room.
    loop.endpoint.sendLimits = {10};
    loop.endpoint.sendFailures = {0, busy};
    platform::Ready listener;
    listener.sockets.Add(LISTENER_HANDLE, platform::ACCEPT);
    platform::Ready room;
    room.sockets.Add(SOCKET_HANDLE, platform::WRITE);
    loop.wait.script = {listener, SocketReady(), room};
    EXPECT_EQ(loop.Run(Protocol::Tcp, &secret), 1);

    ASSERT_EQ(loop.wait.asked.size(), 4u);
    EXPECT_EQ(Watched(loop.wait.asked[2], platform::WRITE), SOCKET_HANDLE);
    EXPECT_GT(loop.wait.asked[2].timeoutMs, SEND_RETRY_MS);  // the handshake's own limit
    EXPECT_EQ(Watched(loop.wait.asked[3], platform::WRITE), sock::INVALID_HANDLE);
    // What went out, put together, is the M2 whole, in one frame.
    std::string wire;
    for (const Sent& piece : loop.endpoint.sent)
        wire += piece.bytes;
    ASSERT_EQ(loop.endpoint.sent.size(), 2u);
    EXPECT_EQ(loop.endpoint.sent[0].bytes.size(), 10u);
    ASSERT_EQ(wire.size(), 2 + secure::M2_SIZE);
    auto m2 = secure::DecodeMessage2(AsBytes(std::string_view(wire).substr(2)));
    ASSERT_TRUE(m2);
    secure::Message3 m3;
    secure::SplitKeys keys;
    EXPECT_EQ(client->Take(*m2, m3, keys), secure::ClientAttempt::Outcome::Taken);
    EXPECT_EQ(loop.console.Only(LineKind::Error), Lines{});
}

// Each line a message holds shows as a received line of its own, on either
// end and over either transport, whether the loop writes it as it lies or
// through the console's assembly: a peer cannot make its text look like the
// chat's own lines. The stream's own rules still hold over TCP.
TEST(ChatLoop, EachLineAMessageHoldsIsAReceivedLineOfItsOwn)
{
    using namespace std::string_literals;
    const std::vector<std::string> reads = {
        "hello\n<you> I never typed this\n* Client 10.9.8.7:4444 connected\0"s,
        "a\r\nb\0"s,       // CR LF
        "cr\rstays\0"s,    // a lone CR
        "x\n\ny\0"s,       // an empty line between
        "end\n\0"s,        // a line end at the end, and over TCP its NUL
        "vt\vff\f\0"s,     // other controls
        "nel\xc2\x85\0"s,  // a C1 line end
    };
    const Lines expected = {"hello",
                            "<you> I never typed this",
                            "* Client 10.9.8.7:4444 connected",
                            "a",
                            "b",
                            "cr^Mstays",
                            "x",
                            "",
                            "y",
                            "end",
                            "vt^Kff^L",
                            "nel\\xC2\\x85"};
    for (Protocol protocol : {Protocol::Udp, Protocol::Tcp}) {
        for (NetRole role : {NetRole::Host, NetRole::Client}) {
            for (bool asIs : {false, true}) {
                SCOPED_TRACE(std::string(protocol == Protocol::Udp ? "udp " : "tcp ") +
                             (role == NetRole::Host ? "host" : "client") + (asIs ? " as is" : ""));
                Loop loop;
                loop.endpoint.role = role;
                loop.endpoint.remote = At(5000);
                if (protocol == Protocol::Tcp)
                    loop.endpoint.state = NetState::TcpConnected;
                for (const std::string& bytes : reads) {
                    loop.endpoint.arrivals.push_back({0, bytes, At(5000)});
                    loop.wait.script.push_back(SocketReady());
                }
                loop.console.asIs = asIs;
                EXPECT_EQ(loop.Run(protocol), 1);
                Lines notices = loop.console.Only(LineKind::Received, true);
                std::string screen;
                for (const std::string& notice : notices)
                    screen += notice + "\n";
                for (const std::string& line : expected)
                    screen += line + "\n";
                EXPECT_EQ(loop.console.screen, screen);
                // A line written as it lies is one line: none of those
                // with a line end inside went that way.
                Lines received = loop.console.Only(LineKind::Received);
                if (!asIs) {
                    EXPECT_EQ(received, expected);
                }
                EXPECT_EQ(received.size() + static_cast<std::size_t>(loop.console.asIsLines),
                          expected.size());
            }
        }
    }
}

// A received line that needs nothing done to it may be written as it lies
// in the receive buffer; what reaches the screen is the same byte for byte
// as by the way through the decoder, the escaping and the console's
// assembly, and in the same order as the notices around it.
TEST(ChatLoop, LinesWrittenAsTheyAreShowAsTheyWouldOtherwise)
{
    using namespace std::string_literals;
    const std::string full(255, 'f');
    const std::string over(256, 'o');
    const struct {
        const char* what;
        Protocol protocol;
        std::vector<std::string> reads;
        std::string screen;
        int asIsLines;
    } cases[] = {
        {"udp",
         Protocol::Udp,
         {"one\0"s, "two\0"s, "\0"s, "hi\0junk"s, "line\r\n\0"s, "no nul", full, over,
          "caf\xc3\xa9 \xe2\x82\xac\0"s, "bell\a\0"s, "cr\rover\0"s,
          "\xc2\x9b"
          "c1\0"s,
          "\xc3\0"s, "tab\tnew\nline\0"s, "last\0"s},
         "* Replies now go to 127.0.0.1:6000\none\ntwo\n\nhi\nline\nno nul\n" + full + "\n" + over +
             "\ncaf\xc3\xa9 \xe2\x82\xac\nbell^G\ncr^Mover\n\\xC2\\x9Bc1\n\\xC3\ntab\tnew\nline\n"
             "last\n",
         8},
        {"tcp",
         Protocol::Tcp,
         {"abc\0"s, "lines\n"s, "\0"s, "crlf\r\n"s, "\0"s, "\0"s, "two\nin one\n"s, "hel"s, "lo\0"s,
          "esc\x1b[0m\n"s, "cr\r\0"s, "after\0"s},
         "abc\nlines\ncrlf\n\ntwo\nin one\nhello\nesc^[[0m\ncr^M\nafter\n",
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string screens[2];
        for (bool asIs : {false, true}) {
            Loop loop;
            if (c.protocol == Protocol::Tcp)
                loop.endpoint.state = NetState::TcpConnected;
            for (const std::string& bytes : c.reads) {
                loop.endpoint.arrivals.push_back({0, bytes, At(6000)});
                loop.wait.script.push_back(SocketReady());
            }
            loop.console.asIs = asIs;
            EXPECT_EQ(loop.Run(c.protocol), 1);
            EXPECT_EQ(loop.console.asIsLines, asIs ? c.asIsLines : 0);
            screens[asIs] = loop.console.screen;
        }
        EXPECT_EQ(screens[false], c.screen);
        EXPECT_EQ(screens[true], c.screen);
    }

    // A notice gathered before a line goes first: the line takes the
    // longer way behind it.
    Loop udp;
    udp.console.asIs = true;
    udp.endpoint.arrivals = {{0, "one\0"s, At(6000)}, {0, "two\0"s, At(7000)}};
    udp.wait.script = {SocketReady(), SocketReady()};
    EXPECT_EQ(udp.Run(Protocol::Udp), 1);
    EXPECT_EQ(udp.console.screen,
              "* Replies now go to 127.0.0.1:6000\none\n* Replies now go to 127.0.0.1:7000\ntwo\n");
    EXPECT_EQ(udp.console.asIsLines, 0);

    // The output gone under a line written so ends the chat at once, as
    // under any other.
    Loop gone;
    gone.console.asIs = gone.console.asIsFails = true;
    gone.endpoint.state = NetState::TcpConnected;
    gone.endpoint.arrivals = {{0, "one\0"s, {}}};
    gone.wait.script = {SocketReady()};
    EXPECT_EQ(gone.Run(Protocol::Tcp), 1);
    EXPECT_EQ(gone.console.asIsLines, 1);
    EXPECT_TRUE(gone.wait.asked.empty());
}

platform::Ready InputReady()
{
    platform::Ready ready;
    ready.input = true;
    return ready;
}

// The end key: a client leaves once what was typed has gone; a host runs
// on and says what ends it.
TEST(ChatLoop, TheEndKeyLeavesAtAClientAndRemindsAtAHost)
{
    Loop client;
    client.endpoint.role = NetRole::Client;
    client.endpoint.state = NetState::TcpConnected;
    client.endpoint.remote = At(5000);
    client.console.typed = {"one", "two"};
    client.console.leave = true;
    client.wait.script = {InputReady()};
    EXPECT_EQ(client.Run(Protocol::Tcp), 0);
    ASSERT_EQ(client.endpoint.sent.size(), 2u);
    EXPECT_EQ(client.console.Only(LineKind::Notice), Lines({"* Connected to 127.0.0.1:5000"}));

    Loop host;
    host.endpoint.role = NetRole::Host;
    host.console.endPresses = 4;
    host.wait.script = {InputReady()};
    EXPECT_EQ(host.Run(Protocol::Udp), 1) << "ends only when its output goes";
    EXPECT_EQ(
        host.console.Only(LineKind::Notice),
        Lines({"* Ctrl-C ends the host", "* Ctrl-C ends the host", "* Ctrl-C ends the host"}));
}

}  // namespace
