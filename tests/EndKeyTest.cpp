// The end key on a terminal (Ctrl-D on an empty line; on Windows Ctrl-Z
// then Enter): the client leaves, the host says what ends it and runs on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Chats.h"
#include "HostProcess.h"
#include "Lines.h"
#include "Loopback.h"

namespace {

using harness::ClientCommand;
using harness::FreePort;
using harness::HostProcess;
using harness::Nul;
using harness::REMOTE_CLOSED;
using harness::ReplyWait;
using harness::RunsUnderWine;
using harness::StartOnTerminal;
using harness::StartupWait;
using harness::TcpChat;
using harness::TcpListener;
using harness::TcpPeer;
using harness::UDP;
using harness::UdpPeer;

// Wine's console stands between the pseudo-terminal and the program, and
// its keys and screen are its own: what the key does in a Windows console
// is the line editor's (Ctrl-Z then Enter), tested without a terminal.
#define SKIP_UNDER_WINE() \
    if (RunsUnderWine())  \
    GTEST_SKIP() << "Wine's console, not the program, reads the terminal's keys"

TEST_F(TcpChat, AClientOnATerminalLeavesOnTheEndKeyOnceItsLinesHaveGone)
{
    SKIP_UNDER_WINE();
    HostProcess client(ClientCommand({"127.0.0.1", std::to_string(port)}),
                       HostProcess::Console::Terminal);
    ASSERT_TRUE(client.WaitFor("* Connected to 127.0.0.1:" + std::to_string(port), StartupWait()))
        << client.Output();
    ASSERT_TRUE(host.WaitFor(" connected\n", ReplyWait())) << host.Output();
    client.Write("last words\r\x04");
    EXPECT_EQ(client.WaitExit(ReplyWait()), 0) << client.Output();
    EXPECT_TRUE(host.WaitFor("last words\n", ReplyWait())) << host.Output();
    EXPECT_TRUE(host.WaitFor(REMOTE_CLOSED, ReplyWait())) << host.Output();
}

// Lines that cannot go (a secure chat not yet made) are counted, and the
// client still leaves, a second later.
TEST(EndKey, AClientSaysWhatItCouldNotSendAsItLeaves)
{
    SKIP_UNDER_WINE();
    std::uint16_t port = FreePort();
    TcpListener silent(port);
    std::vector<std::string> command =
        ClientCommand({"--secure", "127.0.0.1", std::to_string(port)});
    command.insert(command.begin(), {"env", "CHAT_SECRET=4821-7730"});
    HostProcess leaving(command, HostProcess::Console::Terminal);
    TcpPeer host;
    ASSERT_TRUE(silent.Accept(host, StartupWait()));
    ASSERT_TRUE(leaving.WaitFor("* Connected", StartupWait())) << leaving.Output();
    leaving.Write("one\rtwo\r\x04");
    EXPECT_TRUE(leaving.WaitFor("Not sent: 2 lines", ReplyWait())) << leaving.Output();
    EXPECT_EQ(leaving.WaitExit(ReplyWait()), 0) << leaving.Output();
}

TEST(EndKey, AHostOnATerminalSaysWhatEndsItAndTakesLinesOn)
{
    SKIP_UNDER_WINE();
    std::uint16_t port = FreePort();
    HostProcess host(HostProcess::Console::Terminal);
    StartOnTerminal(host, UDP, port);
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(port, Nul("hello")));
    ASSERT_TRUE(host.WaitFor("hello", ReplyWait())) << host.Output();
    host.Write("\x04");
    ASSERT_TRUE(host.WaitFor("* Ctrl-C ends the host", ReplyWait())) << host.Output();
    host.Write("still here\r");
    EXPECT_EQ(peer.Receive(ReplyWait()).value_or(""), Nul("still here"));
    EXPECT_FALSE(host.WaitExit(harness::Millis(100)).has_value()) << "the host runs on";
}

}  // namespace
