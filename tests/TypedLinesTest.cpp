// Typed lines under load: all go out, in order, to a peer that takes them
// slowly or comes late, and nothing typed is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Chats.h"
#include "HostProcess.h"
#include "Lines.h"
#include "Loopback.h"
#include "Settled.h"

namespace {

using harness::ClientCommand;
using harness::FreePort;
using harness::HostProcess;
using harness::Millis;
using harness::NOT_CONNECTED;
using harness::Nul;
using harness::ReplyWait;
using harness::RunsUnderWine;
using harness::SettledWakeUps;
using harness::SplitLines;
using harness::StartHost;
using harness::StartOnTerminal;
using harness::StartupWait;
using harness::TCP;
using harness::TcpListener;
using harness::TcpPeer;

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
    harness::TcpHost chat;
    HostProcess& host = chat.host;
    TcpPeer client;
    client.LimitReceiveBuffer(4096);
    ASSERT_TRUE(chat.Join(client, "ready"));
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
    ASSERT_TRUE(host.WaitFor(NOT_CONNECTED, ReplyWait())) << host.Output();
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
    StartOnTerminal(host, TCP, port);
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
