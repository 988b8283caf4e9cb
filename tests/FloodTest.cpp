// Floods: of clients the host refuses, of UDP senders, of typed lines. The
// console stays readable, and nothing typed is dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"
#include "Settled.h"

namespace {

using harness::ClientCommand;
using harness::FreePort;
using harness::HostProcess;
using harness::Millis;
using harness::Nul;
using harness::OpenDescriptors;
using harness::ReplyWait;
using harness::RunsUnderWine;
using harness::StartHost;
using harness::StartupWait;
using harness::TCP;
using harness::TcpListener;
using harness::TcpPeer;
using harness::UDP;
using harness::UdpPeer;

using Clock = std::chrono::steady_clock;

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The host's voluntary context switches over a period once it has settled
// (harness::SettledCount), or nothing where they cannot be counted: under
// Wine the host is a process of its own, not the one started, and Valgrind
// wakes it by itself.
std::optional<long> SettledWakeUps(HostProcess& host, Millis period, long most)
{
    if (RunsUnderWine() || harness::RunsUnderChecker()) {
        host.ReadFor(period);
        return std::nullopt;
    }
    pid_t pid = host.Pid();
    return harness::SettledCount(
        host, [pid] { return harness::StatusField(pid, "voluntary_ctxt_switches"); }, period, most);
}

// The notices of one kind in what the host showed: those shown one by one,
// and the summaries with the count each gives.
struct Notices {
    int shown = 0;
    int summed = 0;
    int summaries = 0;
    std::string last;  // the latest notice of the kind, either sort
};

// single: how a notice shown by itself begins. summary: how a summary
// begins, and the text between its number and the end of its line.
Notices Tally(const std::vector<std::string>& lines, const std::string& single,
              const std::string& summary, const std::string& beforeCount,
              const std::string& afterCount)
{
    Notices notices;
    for (const std::string& line : lines) {
        std::size_t count = line.find(beforeCount);
        if (line.rfind(summary, 0) == 0 && count != std::string::npos &&
            line.ends_with(afterCount)) {
            ++notices.summaries;
            notices.summed += std::stoi(line.substr(count + beforeCount.size()));
            notices.last = line;
        } else if (line.rfind(single, 0) == 0) {
            ++notices.shown;
            notices.last = line;
        }
    }
    return notices;
}

// At most three notices of a kind a second show by themselves, and one
// summary for each second that held more.
void ExpectReadable(const Notices& notices, Clock::duration took)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(took).count() + 2;
    EXPECT_LE(notices.shown, 3 * seconds);
    EXPECT_LE(notices.summaries, seconds);
}

TEST(Floods, ABurstOfRefusedClientsIsSummedUpAndTheChatGoesOn)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, TCP, port);
    TcpPeer first;
    ASSERT_TRUE(first.Connect(port, ReplyWait()));
    ASSERT_TRUE(first.Send(Nul("first")));
    ASSERT_TRUE(host.WaitFor("first\n", ReplyWait()));
    std::size_t mark = host.Output().size();
    // Under Wine the host is a process of its own, not the one started.
    bool counting = !RunsUnderWine();
    int before = counting ? OpenDescriptors(host.Pid()) : 0;
    int during = 0;

    // A port scan: each attempt connects and is reset.
    const int attempts = 500;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < attempts; ++i) {
        TcpPeer scan;
        // The host may reset the attempt before connect has returned.
        int error = scan.TryConnect(port);
        ASSERT_TRUE(error == 0 || error == ECONNRESET) << "attempt " << i << ": " << error;
        if (error == 0) {
            ASSERT_TRUE(scan.Closed(ReplyWait())) << "attempt " << i << " is left hanging";
        }
        if (counting && i == attempts / 2)
            during = OpenDescriptors(host.Pid());
    }
    Clock::duration took = Clock::now() - start;

    Notices refused;
    for (auto deadline = Clock::now() + ReplyWait() + std::chrono::seconds(1);
         refused.shown + refused.summed < attempts && Clock::now() < deadline;) {
        host.ReadFor(Millis(50));
        refused = Tally(SplitLines(host.Output().substr(mark)), "* Refused a second client from ",
                        "* Refused ", "* Refused ", " more clients in the last second");
    }
    EXPECT_EQ(refused.shown + refused.summed, attempts) << host.Output().substr(mark);
    EXPECT_GE(refused.shown, 3);
    ExpectReadable(refused, took);
    if (took < std::chrono::seconds(1)) {
        EXPECT_EQ(refused.last, "* Refused 497 more clients in the last second");
    }
    if (counting) {
        EXPECT_LE(during, before + 1) << "descriptors before: " << before;
        EXPECT_EQ(OpenDescriptors(host.Pid()), before);
    }
    // Summed up, nothing is held: the host sleeps again, with no wake-up
    // for a second that nothing fills.
    if (std::optional<long> woke = SettledWakeUps(host, Millis(1500), 3)) {
        EXPECT_LE(*woke, 3) << "the host wakes while idle";
    }

    ASSERT_TRUE(first.Send(Nul("first chats on")));
    EXPECT_TRUE(host.WaitFor("first chats on\n", ReplyWait()));
    host.Write("to first\n");
    EXPECT_EQ(first.Receive(9, ReplyWait()), Nul("to first"));
}

TEST(Floods, ManyNewSendersAreSummedUpNamingTheLast)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, UDP, port);
    std::size_t mark = host.Output().size();
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(port, Nul("hello")));
    ASSERT_TRUE(host.WaitFor("hello\n", ReplyWait()));

    const int strangers = 300;
    std::vector<std::unique_ptr<UdpPeer>> crowd;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < strangers; ++i) {
        crowd.push_back(std::make_unique<UdpPeer>());
        ASSERT_TRUE(crowd.back()->SendTo(port, Nul("x")));
    }
    Clock::duration took = Clock::now() - start;
    const std::string last = "127.0.0.1:" + std::to_string(crowd.back()->Port());

    std::vector<std::string> lines;
    Notices senders;
    for (auto deadline = Clock::now() + ReplyWait() + std::chrono::seconds(1);
         senders.shown + senders.summed < strangers + 1 && Clock::now() < deadline;) {
        host.ReadFor(Millis(50));
        lines = SplitLines(host.Output().substr(mark));
        senders = Tally(lines, "* Replies now go to ", "* Replies now go to ", ", after ",
                        " other senders in the last second");
    }
    EXPECT_EQ(senders.shown + senders.summed, strangers + 1) << host.Output().substr(mark);
    ExpectReadable(senders, took);
    EXPECT_EQ(senders.last.rfind("* Replies now go to " + last, 0), 0u) << senders.last;
    // Every message shows, each notice shown by itself just before its own.
    int messages = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "x")
            ++messages;
        if (lines[i].find(", after ") == std::string::npos &&
            lines[i].rfind("* Replies now go to ", 0) == 0) {
            ASSERT_LT(i + 1, lines.size());
            EXPECT_TRUE(lines[i + 1] == "x" || lines[i + 1] == "hello") << lines[i + 1];
        }
    }
    EXPECT_EQ(messages, strangers);

    host.Write("to the last\n");
    EXPECT_EQ(crowd.back()->Receive(ReplyWait()), Nul("to the last"));
    EXPECT_FALSE(peer.Receive(Millis(100)));
}

TEST(Floods, AFewQuickChangesOfSenderAreEachAnnouncedBeforeTheirMessage)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, UDP, port);
    std::size_t mark = host.Output().size();
    UdpPeer one;
    UdpPeer two;
    UdpPeer three;
    std::string expected;
    for (UdpPeer* peer : {&one, &two, &three}) {
        std::string text = "from " + std::to_string(peer->Port());
        ASSERT_TRUE(peer->SendTo(port, Nul(text)));
        expected += "* Replies now go to 127.0.0.1:" + std::to_string(peer->Port()) + "\n";
        expected += text + "\n";
    }
    ASSERT_TRUE(host.WaitFor("from " + std::to_string(three.Port()) + "\n", ReplyWait()))
        << host.Output();
    EXPECT_EQ(host.Output().substr(mark), expected);
    // Nothing was held, so no summary follows.
    EXPECT_EQ(host.ReadFor(Millis(1300)), "");
}

// count numbered lines of length bytes each, with their line ends.
std::string NumberedLines(int count, std::size_t length)
{
    std::string lines;
    lines.reserve(static_cast<std::size_t>(count) * (length + 1));
    char number[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%05d ", i);
        std::string line = number;
        line.resize(length, 'a' + static_cast<char>(i % 26));
        lines += line + "\n";
    }
    return lines;
}

// The chat messages that typed lines become.
std::string AsMessages(const std::string& lines)
{
    std::string messages = lines;
    for (char& c : messages) {
        if (c == '\n')
            c = '\0';
    }
    return messages;
}

// Where two long byte strings first differ, for a readable failure.
std::string FirstDifference(const std::string& got, const std::string& expected)
{
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    return "got " + std::to_string(got.size()) + " of " + std::to_string(expected.size()) +
           " bytes, the first difference at byte " + std::to_string(at);
}

// Writes the input to the host in pieces from a thread of its own, since
// the host stops reading while it has no room; counts what went in.
class Typist {
public:
    Typist(HostProcess& host, std::string input) : text(std::move(input))
    {
        thread = std::thread([this, &host] {
            const std::size_t piece = 16 * 1024;
            for (std::size_t at = 0; at < text.size(); at += piece) {
                host.Write(std::string_view(text).substr(at, piece));
                written = std::min(at + piece, text.size());
            }
        });
    }
    ~Typist() { Finish(); }
    void Finish()
    {
        if (thread.joinable())
            thread.join();
    }
    std::size_t Written() const { return written; }
    const std::string& Text() const { return text; }

private:
    std::string text;
    std::atomic<std::size_t> written{0};
    std::thread thread;
};

TEST(TypedLines, AllGoInOrderToAPeerThatTakesThemSlowly)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, TCP, port);
    TcpPeer client;
    client.LimitReceiveBuffer(4096);
    ASSERT_TRUE(client.Connect(port, ReplyWait()));
    ASSERT_TRUE(client.Send(Nul("ready")));
    ASSERT_TRUE(host.WaitFor("ready\n", ReplyWait()));
    std::size_t mark = host.Output().size();

    Typist typist(host, NumberedLines(20000, 210));
    // The peer takes nothing for a while, then everything. Meanwhile the
    // host sleeps until the peer's socket has room, rather than trying
    // again and again.
    if (std::optional<long> woke = SettledWakeUps(host, Millis(500), 3)) {
        EXPECT_LE(*woke, 3) << "the host wakes while the peer takes nothing";
    }
    const std::string expected = AsMessages(typist.Text());
    std::string got = client.Receive(expected.size(), StartupWait());
    typist.Finish();
    EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
    host.ReadFor(Millis(100));
    EXPECT_EQ(host.Output().substr(mark), "") << "no line dropped, no error shown";
}

TEST(TypedLines, WaitInThePipeUntilAPeerTakesThem)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, TCP, port);
    Typist typist(host, NumberedLines(5000, 210));
    const std::string notConnected =
        "General network error: Socket not connected or address not specified\n";
    ASSERT_TRUE(host.WaitFor(notConnected, ReplyWait())) << host.Output();
    std::size_t mark = host.Output().size();
    // The queue is full and the host reads no further: its input stays in
    // the pipe, and the host sleeps until a client comes.
    if (std::optional<long> woke = SettledWakeUps(host, Millis(500), 3)) {
        EXPECT_LE(*woke, 3) << "the host wakes while nobody can take its lines";
    }
    EXPECT_LT(typist.Written(), typist.Text().size() / 2);

    TcpPeer client;
    ASSERT_TRUE(client.Connect(port, ReplyWait()));
    const std::string expected = AsMessages(typist.Text());
    std::string got = client.Receive(expected.size(), StartupWait());
    typist.Finish();
    EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
    host.ReadFor(Millis(100));
    std::vector<std::string> shown = SplitLines(host.Output().substr(mark));
    ASSERT_EQ(shown.size(), 1u) << host.Output().substr(mark);
    EXPECT_EQ(shown[0].rfind("* Client 127.0.0.1:", 0), 0u) << shown[0];
}

TEST(TypedLines, AThousandLinesInOneWriteAllReachTheClientsHost)
{
    std::uint16_t port = FreePort();
    TcpListener host(port);
    ASSERT_TRUE(host.Listening());
    HostProcess client(ClientCommand({"--tcp", "127.0.0.1", std::to_string(port)}));
    TcpPeer accepted;
    ASSERT_TRUE(host.Accept(accepted, StartupWait()));
    ASSERT_TRUE(
        client.WaitFor("* Connected to 127.0.0.1:" + std::to_string(port) + "\n", StartupWait()))
        << client.Output();
    // Short enough that one read takes them all, more than the queue holds.
    std::string lines;
    char line[8];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(line, sizeof line, "%03d\n", i);
        lines += line;
    }
    client.Write(lines);
    const std::string expected = AsMessages(lines);
    std::string got = accepted.Receive(expected.size(), ReplyWait());
    EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
    EXPECT_EQ(client.ReadFor(Millis(100)), "");
}

TEST(TypedLines, OnATerminalTheWaitIsSaidOnce)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine repaints the terminal with sequences of its own console; the bytes "
                        "are not the program's";
    std::uint16_t port = FreePort();
    HostProcess host(HostProcess::Console::Terminal);
    host.Write("1\n" + std::to_string(port) + "\n");
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\r\n", StartupWait()))
        << host.Output();
    std::string typed;
    std::string expected;
    for (int i = 0; i < 700; ++i) {
        std::string text = "t" + std::to_string(i);
        typed += text + "\r";
        expected += Nul(text);
    }
    Typist typist(host, typed);
    ASSERT_TRUE(host.WaitFor("* Waiting for the peer to take ", ReplyWait())) << host.Output();
    ASSERT_TRUE(host.WaitFor(" lines", ReplyWait()));
    TcpPeer client;
    ASSERT_TRUE(client.Connect(port, ReplyWait()));
    std::string got = client.Receive(expected.size(), StartupWait());
    typist.Finish();
    EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
    host.ReadFor(Millis(200));
    std::size_t said = host.Output().find("* Waiting");
    EXPECT_EQ(host.Output().find("Waiting for the peer", said + 3), std::string::npos)
        << "said more than once: " << host.Output().substr(said);
}

}  // namespace
