// The running host under faults, bad input and load.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Chats.h"
#include "HostProcess.h"
#include "Lines.h"
#include "Loopback.h"
#include "MessageDisplay.h"
#include "Settled.h"

namespace {

using harness::Count;
using harness::FreePort;
using harness::HostProcess;
using harness::Millis;
using harness::OpenDescriptors;
using harness::REMOTE_CLOSED;
using harness::ReplyWait;
using harness::RESET;
using harness::RunsUnderWine;
using harness::StartHost;
using harness::TcpPeer;
using harness::TOO_BIG;
using harness::UdpPeer;

using harness::Nul;
using harness::TCP;
using harness::UDP;

// Reads the resident set size from the process's status in /proc, which Linux gives in KiB. The
// 256 allowed as growth further down is in the same unit.
long ResidentKiB(pid_t pid)
{
    return harness::StatusField(pid, "VmRSS");
}

// Clients come strictly one after another: each is heard, leaves, and has its end reported before
// the next connects. The first 50 warm the host up, and the other 450 are measured against the
// level reached then.
TEST(Load, FiveHundredClientsInTurnLeaveNothingBehind)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, TCP, port);
    int descriptors = 0;
    long resident = 0;
    for (int i = 0; i < 500; ++i) {
        TcpPeer client;
        ASSERT_TRUE(client.Connect(port, ReplyWait())) << "client " << i;
        std::string message = "client " + std::to_string(i);
        ASSERT_TRUE(client.Send(Nul(message)));
        ASSERT_TRUE(host.WaitFor(message + "\n", ReplyWait())) << host.Unmatched();
        // Odd clients reset and even ones close in order, so both ways of ending are covered 250
        // times each. Either must give a line that starts as a general network error; the second
        // wait takes the rest of that line, whose text may differ.
        if (i % 2)
            client.Reset();
        else
            client.Close();
        ASSERT_TRUE(host.WaitFor("General network error: ", ReplyWait())) << "client " << i;
        ASSERT_TRUE(host.WaitFor("\n", ReplyWait()));
        // The baseline is taken after the 50th client has gone, so memory the host sets up once
        // and keeps does not count as a leak.
        if (i == 49 && !RunsUnderWine()) {
            descriptors = OpenDescriptors(host.Pid());
            resident = ResidentKiB(host.Pid());
        }
    }
    if (!RunsUnderWine()) {
        // Descriptors must match exactly, since even one kept per client would add 450 by now.
        // Memory gets some slack below.
        EXPECT_EQ(OpenDescriptors(host.Pid()), descriptors);
        // Valgrind holds freed memory back from reuse, and checks for
        // leaks itself.
        if (!harness::RunsUnderChecker()) {
            EXPECT_LE(ResidentKiB(host.Pid()), resident + 256)
                << "KiB resident after 50: " << resident;
        }
    }
}

TEST(Load, DatagramsOfEverySizeAreShownOrReported)
{
    harness::UdpHost chat;
    HostProcess& host = chat.host;
    std::uint16_t port = chat.port;
    UdpPeer& peer = chat.peer;
    unsigned seed = std::random_device{}();
    // Shown with a failure, so that a run can be repeated by putting this number in place of the
    // random seed.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> small(0, 256);
    // The two ranges meet at the limit of a message: 256 bytes still show, 257 are reported as too
    // big. 65507 is the most a UDP datagram carries over IPv4: 65535 less 20 bytes of IP header
    // and 8 of UDP header.
    std::uniform_int_distribution<int> large(257, 65507);
    std::uniform_int_distribution<int> byte(0, 255);

    for (int i = 0; i < 300; ++i) {
        std::string datagram;
        int size = i % 2 ? large(random) : small(random);
        if (size > 0) {
            // A tag of its own makes each one's line unique.
            datagram = "d" + std::to_string(i) + ":";
            datagram.resize(std::max<std::size_t>(datagram.size(), size));
            for (std::size_t at = datagram.find(':') + 1; at < datagram.size(); ++at)
                datagram[at] = static_cast<char>(byte(random));
            // Cuts the tag itself when the size drawn is shorter: size 2 at i = 10 turns "d10:"
            // into "d1". For longer sizes this changes nothing.
            datagram.resize(size);
        }
        // An empty datagram has no line to wait for. That it did no harm shows in the datagrams
        // after it, and in the host still running at the end.
        if (datagram.empty()) {
            ASSERT_TRUE(peer.SendTo(port, datagram));
            continue;
        }
        std::string expected;
        if (datagram.size() > 256) {
            expected = TOO_BIG;
        } else {
            // Text ends at the first NUL, so "d4:ab", a NUL and "cd" is expected to show as
            // "d4:ab" alone. Without a NUL, find gives npos and substr keeps everything.
            std::string text = datagram.substr(0, datagram.find('\0'));
            for (const std::string& line : VisibleLines(text))
                expected += line + "\n";
        }
        ASSERT_TRUE(peer.SendTo(port, datagram));
        // Waiting here before the next is sent keeps the datagrams from piling up in the socket's
        // buffer, where some could be dropped.
        ASSERT_TRUE(host.WaitFor(expected, ReplyWait()))
            << "datagram " << i << " of " << datagram.size() << " bytes";
    }
    EXPECT_FALSE(host.WaitExit(Millis(0)));
}

// The flooding thread is also the peer that the typed lines go to. It alone touches the received
// lines until it is joined, so they need no lock; only the stop flag is shared while both threads
// run.
TEST(Load, TypedLinesGoOutWhileAPeerFloods)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, UDP, port);

    const int lines = 50;
    std::atomic<bool> stop{false};
    std::vector<std::string> received;
    std::thread flood([&] {
        UdpPeer flooder;
        for (int sent = 0; sent < 2000000 && !stop; ++sent) {
            flooder.SendTo(port, Nul("flood " + std::to_string(sent)));
            // Takes whatever has already arrived without waiting, so the flood hardly slows down.
            while (auto line = flooder.Receive(Millis(0)))
                received.push_back(*line);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received.size() < lines && std::chrono::steady_clock::now() < deadline) {
            if (auto line = flooder.Receive(Millis(50)))
                received.push_back(*line);
        }
    });
    // The host must have heard from a sender before the first line is typed, or it would have
    // nobody to send it to.
    ASSERT_TRUE(host.WaitFor("flood ", ReplyWait()));
    for (int i = 0; i < lines; ++i) {
        host.Write("typed " + std::to_string(i) + "\n");
        host.ReadFor(Millis(5));
    }
    // About a second more of flood, with the output still being read, for typed lines that are
    // waiting to go out.
    for (int wait = 0; wait < 100; ++wait)
        host.ReadFor(Millis(10));
    stop = true;
    // Keep reading, so the host never waits on its output.
    for (int wait = 0; wait < 50; ++wait)
        host.ReadFor(Millis(10));
    flood.join();

    std::vector<std::string> expected;
    for (int i = 0; i < lines; ++i)
        expected.push_back(Nul("typed " + std::to_string(i)));
    // Compares the whole sequence, so a line lost, doubled, joined to another or out of order
    // fails.
    EXPECT_EQ(received, expected);
}

TEST(Load, ABurstOfPlainLinesShowsEachLineWhole)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, TCP, port);
    TcpPeer client;
    ASSERT_TRUE(client.Connect(port, ReplyWait()));
    const int lines = 1000;
    std::string burst;
    // Every third line, from 0 on, ends in CR LF and the others in LF alone. Both must show with a
    // plain line end. No NUL is sent, so line ends alone divide the text.
    for (int i = 0; i < lines; ++i)
        burst += "netcat line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    ASSERT_TRUE(client.Send(burst));
    ASSERT_TRUE(host.WaitFor("netcat line " + std::to_string(lines - 1) + "\n", ReplyWait()))
        << host.Unmatched();
    std::string shown = host.Output().substr(host.Output().find("netcat line 0\n"));
    std::string expected;
    for (int i = 0; i < lines; ++i)
        expected += "netcat line " + std::to_string(i) + "\n";
    EXPECT_EQ(shown, expected);
}

// Voluntary context switches of a process so far.
long ContextSwitches(pid_t pid)
{
    return harness::StatusField(pid, "voluntary_ctxt_switches");
}

TEST(Idle, AnIdleHostSleeps)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "under Wine the host is a process of its own, not the one started";
    if (harness::RunsUnderChecker())
        GTEST_SKIP() << "Valgrind wakes the host on its own";
    for (int protocol : {UDP, TCP}) {
        for (bool withClient : {false, true}) {
            // Without connections there is no client to add, which leaves three cases: UDP, TCP
            // waiting, and TCP with a silent client.
            if (protocol == UDP && withClient)
                continue;
            SCOPED_TRACE((protocol == UDP ? "UDP" : withClient ? "TCP, a client" : "TCP, waiting"));
            std::uint16_t port = FreePort();
            HostProcess host;
            StartHost(host, protocol, port);
            TcpPeer client;
            if (withClient) {
                ASSERT_TRUE(client.Connect(port, ReplyWait()));
                ASSERT_TRUE(host.WaitFor(" connected\n", ReplyWait()));
            }
            pid_t pid = host.Pid();
            long woke = harness::SettledCount(
                host, [pid] { return ContextSwitches(pid); }, Millis(2000), 5);
            // Pacing at 10 ms would give about 200.
            EXPECT_LE(woke, 5) << "the host wakes while idle";
        }
    }
}

// The client floods the host, whose output is not being read, and resets
// while the host still has its messages to show. With lines typed
// meanwhile, the host's send may meet the reset before its receive does;
// without, only the receive can, after the rest of the flood. Either way
// the host ends that client once and takes the next.
TEST(Faults, AClientThatResetsDuringAFloodMakesWayForTheNext)
{
    for (bool typing : {true, false}) {
        SCOPED_TRACE(typing ? "lines typed" : "nothing typed");
        harness::TcpHost chat;
        HostProcess& host = chat.host;
        std::uint16_t port = chat.port;
        TcpPeer first;
        ASSERT_TRUE(chat.Join(first, "hello"));

        const int messages = 400;
        // Each text is padded to 249 characters, "flood 7 " with 241 of them, and its NUL makes
        // 250 bytes, within what one message holds. The 400 together are 100,000 bytes.
        auto floodLine = [](int i) {
            std::string text = "flood " + std::to_string(i) + " ";
            return text + std::string(249 - text.size(), 'x');
        };
        std::string flood;
        for (int i = 0; i < messages; ++i)
            flood += Nul(floodLine(i));
        ASSERT_TRUE(first.Send(flood));
        first.Reset();
        std::string typed;
        for (int i = 0; typing && i < 10; ++i) {
            host.Write("typed " + std::to_string(i) + "\n");
            typed += Nul("typed " + std::to_string(i));
        }

        // The host's reports of the client's end: Wine's receive takes a reset
        // for an orderly close (tests/probes/ResetProbe.cpp).
        const std::string& shown = host.Output();
        // Counts afresh over everything shown so far, as the output grows with each read.
        auto ends = [&] {
            std::size_t count = Count(shown, RESET);
            return RunsUnderWine() ? count + Count(shown, REMOTE_CLOSED) : count;
        };
        for (auto deadline = std::chrono::steady_clock::now() + ReplyWait();
             ends() == 0 && std::chrono::steady_clock::now() < deadline;)
            host.ReadFor(Millis(20));
        ASSERT_EQ(ends(), 1u) << host.Output();

        TcpPeer next;
        ASSERT_TRUE(next.Connect(port, ReplyWait()));
        ASSERT_TRUE(next.Send(Nul("alive")));
        ASSERT_TRUE(host.WaitFor("alive\n", ReplyWait())) << host.Unmatched();
        host.Write("next\n");
        // What was typed after the first client's reset is not lost but reaches the next one, in
        // order and ahead of "next": ten lines of 8 bytes and then 5, 85 in all, or just 5 when
        // nothing was typed.
        EXPECT_EQ(next.Receive(typed.size() + 5, ReplyWait()), typed + Nul("next"));

        // Checked again now that the next client has been served, to catch a second report that
        // came late.
        EXPECT_EQ(ends(), 1u) << shown;
        if (!RunsUnderWine()) {
            EXPECT_EQ(Count(shown, REMOTE_CLOSED), 0u) << shown;
        }
        EXPECT_EQ(Count(shown, "* Refused"), 0u) << shown;
        // The two lines must be adjacent: nothing left over from the first client may show once
        // the next is announced.
        EXPECT_NE(shown.find("connected\nalive\n"), std::string::npos) << shown;
        // What was shown of the flood came in order, each message whole but
        // the last, which may have been cut by the reset (held bytes show when
        // a client ends). How much shows depends on which end the reset
        // found first; Windows discards what was not yet read.
        int nextFlood = 0;
        for (std::size_t at = shown.find("flood "); at != std::string::npos;
             at = shown.find("flood ", at + 1)) {
            std::string line = shown.substr(at, shown.find('\n', at) - at);
            bool last = shown.find("flood ", at + 1) == std::string::npos;
            std::string expected = floodLine(nextFlood);
            // Numbers are expected from 0 without gaps, so a skipped message fails here. Only the
            // final one may be a mere beginning of its text.
            EXPECT_TRUE(line == expected || (last && expected.starts_with(line)))
                << "message " << nextFlood << ": " << line;
            ++nextFlood;
        }
    }
}

TEST(Faults, HostEndsWhenItsOutputGoesAway)
{
    harness::UdpHost chat;
    HostProcess& host = chat.host;
    std::uint16_t port = chat.port;
    host.CloseOutput();
    UdpPeer& peer = chat.peer;
    std::optional<int> status;
    // The host can notice the closed output only when it writes, so each round gives it something
    // to show. It has about five seconds in all to end.
    for (int i = 0; i < 50 && !status; ++i) {
        peer.SendTo(port, Nul("anyone there?"));
        status = host.WaitExit(Millis(100));
    }
    // An empty status differs from 1, so a host that never ended fails here as well.
    EXPECT_EQ(status, 1);
}

}  // namespace
