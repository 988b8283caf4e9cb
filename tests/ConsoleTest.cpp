// The host's console as an operator meets it: a terminal whose line the
// host owns, a pipe, a file, and errors that repeat.
#include <gtest/gtest.h>

#include <termios.h>

#include <fstream>
#include <string>

#include "HostProcess.h"
#include "Loopback.h"

namespace {

using harness::FreePort;
using harness::HostCommand;
using harness::HostProcess;
using harness::Millis;
using harness::Nul;
using harness::ReplyWait;
using harness::RunsUnderWine;
using harness::StartHost;
using harness::StartupWait;
using harness::TCP;
using harness::TcpPeer;
using harness::UDP;
using harness::UdpPeer;
using harness::WithInputFrom;

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// A host on a pseudo-terminal, set up and past its start-up lines.
void StartOnTerminal(HostProcess& host, int protocol, std::uint16_t port)
{
    host.Write(std::to_string(protocol) + "\n" + std::to_string(port) + "\n");
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\r\n", StartupWait()))
        << host.Output();
}

TEST(Terminal, AMessageShowsAboveTheHalfTypedLine)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "a Unix terminal under Wine is not a Windows console";
    std::uint16_t port = FreePort();
    HostProcess host(HostProcess::Console::Terminal);
    StartOnTerminal(host, UDP, port);
    UdpPeer peer;
    peer.SendTo(port, Nul("first"));
    ASSERT_TRUE(host.WaitFor("first", ReplyWait()));
    host.Write("half");
    ASSERT_TRUE(host.WaitFor("half", ReplyWait())) << host.Output();
    peer.SendTo(port, Nul("incoming"));
    ASSERT_TRUE(host.WaitFor("incoming", ReplyWait())) << host.Output();
    // The line comes again below the message, intact.
    EXPECT_TRUE(host.WaitFor("\r\nhalf", ReplyWait())) << host.Output();
    EXPECT_EQ(host.Output().find("halfincoming"), std::string::npos) << host.Output();
    host.Write("\x0c\x1b[D\r");  // a stray Ctrl-L and an arrow key change nothing
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("half"));
}

TEST(Terminal, ModesComeBackHoweverTheHostEnds)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "a Unix terminal under Wine is not a Windows console";
    const long editing = ICANON | ECHO;
    for (bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "Ctrl-C" : "output gone");
        std::uint16_t port = FreePort();
        HostProcess host(interrupt ? HostProcess::Console::Terminal
                                   : HostProcess::Console::TerminalInput);
        long before = host.TerminalModes();
        ASSERT_EQ(before & editing, editing);
        host.Write("0\n" + std::to_string(port) + "\n");
        ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port), StartupWait()))
            << host.Output();
        UdpPeer peer;
        peer.SendTo(port, Nul("ready"));
        ASSERT_TRUE(host.WaitFor("ready", ReplyWait()));
        EXPECT_EQ(host.TerminalModes() & editing, 0) << "the host owns the line";
        if (interrupt) {
            host.Write("\x03");
        } else {
            host.CloseOutput();
            peer.SendTo(port, Nul("nobody sees this"));
        }
        ASSERT_TRUE(host.WaitExit(ReplyWait()));
        EXPECT_EQ(host.TerminalModes(), before);
    }
}

TEST(PipedInput, APartLineWaitsWithoutStoppingTheChat)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, UDP, port);
    UdpPeer peer;
    peer.SendTo(port, Nul("hello"));
    ASSERT_TRUE(host.WaitFor("hello\n", ReplyWait()));
    host.Write("par");
    peer.SendTo(port, Nul("arrives meanwhile"));
    ASSERT_TRUE(host.WaitFor("arrives meanwhile\n", ReplyWait())) << host.Output();
    EXPECT_FALSE(peer.Receive(Millis(100)));
    host.Write("tial\n");
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("partial"));
    // A last line without its line end still goes out at the end.
    host.Write("last");
    host.CloseInput();
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("last"));
}

TEST(PipedInput, LongLinesGoOutWholeInPieces)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, UDP, port);
    UdpPeer peer;
    peer.SendTo(port, Nul("hi"));
    ASSERT_TRUE(host.WaitFor("hi\n", ReplyWait()));
    host.Write(std::string(300, 'a') + "\n");
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul(std::string(255, 'a')));
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul(std::string(45, 'a')));
}

TEST(RedirectedInput, FilesAndTheNullDeviceWork)
{
    std::uint16_t port = FreePort();
    std::string file = ::testing::TempDir() + "chat-input-" + std::to_string(port);
    std::ofstream(file) << "0\n" << port << "\nfrom a file\nno line end";
    for (const std::string& path : {file, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        std::vector<std::string> command = HostCommand();
        if (path == "/dev/null")
            command.insert(command.end(), {"--udp", "--port", std::to_string(port)});
        HostProcess host(WithInputFrom(path, command));
        ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
            << host.Output();
        UdpPeer peer;
        peer.SendTo(port, Nul("anyone?"));
        ASSERT_TRUE(host.WaitFor("anyone?\n", ReplyWait()));
        if (path == file) {
            EXPECT_EQ(peer.Receive(ReplyWait()), Nul("from a file"));
            EXPECT_EQ(peer.Receive(ReplyWait()), Nul("no line end"));
        }
        peer.SendTo(port, Nul("still on"));
        EXPECT_TRUE(host.WaitFor("still on\n", ReplyWait()));
        EXPECT_FALSE(peer.Receive(Millis(100)));
        EXPECT_FALSE(host.WaitExit(Millis(0)));
    }
    std::remove(file.c_str());
}

TEST(RepeatedErrors, AFailingSendShowsItsTextOnce)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, TCP, port);
    host.Write("l1\nl2\nl3\n");
    const std::string notConnected =
        "General network error: Socket not connected or address not specified\n";
    ASSERT_TRUE(host.WaitFor(notConnected, ReplyWait())) << host.Output();
    host.ReadFor(Millis(1000));
    EXPECT_EQ(Count(host.Output(), notConnected), 1u) << host.Output();
    TcpPeer client;
    ASSERT_TRUE(client.Connect(port, ReplyWait()));
    EXPECT_EQ(client.Receive(9, ReplyWait()), Nul("l1") + Nul("l2") + Nul("l3"));
}

}  // namespace
