// Floods of notices: of clients the host refuses, of UDP senders. The
// console stays readable.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Chats.h"
#include "HostProcess.h"
#include "Lines.h"
#include "Loopback.h"
#include "Settled.h"

namespace {

using harness::CountReported;
using harness::FreePort;
using harness::HostCommand;
using harness::HostProcess;
using harness::Millis;
using harness::Nul;
using harness::OpenDescriptors;
using harness::ProgramPath;
using harness::ReplyWait;
using harness::Reported;
using harness::RunsUnderWine;
using harness::SettledWakeUps;
using harness::SplitLines;
using harness::StartHost;
using harness::TcpPeer;
using harness::TemporaryFolder;
using harness::TOO_BIG;
using harness::UDP;
using harness::UdpPeer;

using Clock = std::chrono::steady_clock;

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
    harness::TcpHost chat;
    HostProcess& host = chat.host;
    std::uint16_t port = chat.port;
    TcpPeer first;
    ASSERT_TRUE(chat.Join(first, "first"));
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
    harness::UdpHost chat;
    HostProcess& host = chat.host;
    std::uint16_t port = chat.port;
    std::size_t mark = host.Output().size();
    UdpPeer& peer = chat.peer;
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

// The lines before the first that ends with end; nothing when none does.
std::optional<std::vector<std::string>> Before(const std::vector<std::string>& lines,
                                               const std::string& end)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].ends_with(end))
            return std::vector<std::string>(lines.begin(), lines.begin() + i);
    return std::nullopt;
}

TEST(Floods, ErrorsFromAFloodOfDatagramsTooLargeAreSummedUpOnScreenAndInTheLog)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string log = folder.path + "/chat.log";
    std::uint16_t port = FreePort();
    std::vector<std::string> command = HostCommand();
    command.insert(command.end(),
                   {"--udp", "--port", std::to_string(port), "--log", ProgramPath(log)});
    HostProcess host(command);
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", ReplyWait()))
        << host.Output();
    std::size_t mark = host.Output().size();

    // More than a message holds, from anyone: each is an error line.
    const int datagrams = 2000;
    UdpPeer stranger;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < datagrams; ++i)
        ASSERT_TRUE(stranger.SendTo(port, std::string(600, 'x'))) << "datagram " << i;
    ASSERT_TRUE(host.WaitFor(" in the last second\n", ReplyWait() + Millis(1000)))
        << host.Output().substr(mark);
    // What follows the flood still shows.
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(port, Nul("after the flood")));
    ASSERT_TRUE(host.WaitFor("after the flood\n", ReplyWait())) << host.Output().substr(mark);
    Clock::duration took = Clock::now() - start;

    std::optional<std::vector<std::string>> before =
        Before(SplitLines(host.Output().substr(mark)), "after the flood");
    ASSERT_TRUE(before);
    Reported shown = CountReported(*before, TOO_BIG);
    EXPECT_GE(shown.shown, 1);
    EXPECT_GE(shown.summaries.size(), 1u);
    // What overflowed the socket's buffer never came.
    EXPECT_LE(shown.Total(), datagrams);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(took).count() + 2;
    EXPECT_LE(shown.shown, 3 * seconds) << host.Output().substr(mark);
    EXPECT_LE(static_cast<long>(shown.summaries.size()), seconds);

    // The transcript holds the same lines, as it is written with the screen.
    std::optional<std::vector<std::string>> logged;
    for (auto deadline = Clock::now() + ReplyWait(); !logged && Clock::now() < deadline;) {
        std::ifstream file(log, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
        logged = Before(lines, "after the flood");
        if (!logged)
            host.ReadFor(Millis(20));
    }
    ASSERT_TRUE(logged);
    Reported inLog = CountReported(*logged, TOO_BIG);
    EXPECT_EQ(inLog.shown, shown.shown);
    EXPECT_EQ(inLog.summaries, shown.summaries);
}

TEST(Floods, ClientsWhoComeAndGoAtOnceAreSummedUpAndTheOneWhoStaysIsNamed)
{
    harness::TcpHost chat;
    HostProcess& host = chat.host;
    std::size_t mark = host.Output().size();
    // Each takes the plain host for a moment, and leaves at once.
    const int visits = 200;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < visits; ++i) {
        TcpPeer visitor;
        ASSERT_TRUE(visitor.Connect(chat.port, ReplyWait())) << "visit " << i;
    }
    // The host may take the one who stays before it has read that the
    // last visitor left, and refuse it: it tries again.
    TcpPeer stays;
    bool heard = false;
    for (int attempt = 0; attempt < 10 && !heard; ++attempt) {
        ASSERT_TRUE(stays.Connect(chat.port, ReplyWait()));
        const std::string text = "I stay " + std::to_string(attempt);
        if (!stays.Send(Nul(text)))
            continue;
        for (auto deadline = Clock::now() + ReplyWait(); !heard && Clock::now() < deadline;) {
            heard = host.Output().find(text + "\n", mark) != std::string::npos;
            if (heard || stays.Closed(Millis(20)))
                break;
            host.ReadFor(Millis(20));
        }
    }
    ASSERT_TRUE(heard) << host.Output().substr(mark);
    const std::string named = "* Client 127.0.0.1:" + std::to_string(stays.Port()) + " connected";
    ASSERT_TRUE(host.WaitFor(named + "\n", ReplyWait() + Millis(1000)))
        << host.Output().substr(mark);
    Clock::duration took = Clock::now() - start;
    host.Write("to you\n");
    EXPECT_EQ(stays.Receive(7, ReplyWait()), Nul("to you"));

    std::vector<std::string> lines = SplitLines(host.Output().substr(mark));
    Notices connected =
        Tally(lines, "* Client 127.0.0.1:", "* ", "* ", " connected in the last second");
    EXPECT_GE(connected.summaries, 1) << host.Output().substr(mark);
    // The one who stays is named by itself, after every summary.
    EXPECT_EQ(connected.last, named);
    connected.shown -= 1;
    ExpectReadable(connected, took);
    // Each who left is reported, shown or summed up once its second ends.
    const int gone = connected.shown + connected.summed;
    Reported left;
    for (auto deadline = Clock::now() + ReplyWait() + Millis(1000);
         left.Total() < gone && Clock::now() < deadline;) {
        host.ReadFor(Millis(50));
        left = CountReported(SplitLines(host.Output().substr(mark)), harness::REMOTE_CLOSED);
    }
    EXPECT_EQ(left.Total(), gone) << host.Output().substr(mark);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(took).count() + 2;
    EXPECT_LE(left.shown, 3 * seconds) << host.Output().substr(mark);
}

}  // namespace
