// The built client against the built host, and against stand-in hosts
// that misbehave on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostProcess.h"
#include "Lines.h"
#include "Loopback.h"

namespace {

using harness::ClientCommand;
using harness::FreePort;
using harness::HostProcess;
using harness::Millis;
using harness::Nul;
using harness::REMOTE_CLOSED;
using harness::ReplyWait;
using harness::RESET;
using harness::RunsUnderWine;
using harness::StartHost;
using harness::StartupWait;
using harness::TCP;
using harness::TcpListener;
using harness::TcpPeer;
using harness::TOO_BIG;
using harness::UDP;
using harness::UdpPeer;

std::string Loopback(std::uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// A client started with these arguments, its input a pipe.
struct Client {
    explicit Client(const std::vector<std::string>& arguments) : process(ClientCommand(arguments))
    {
    }
    HostProcess process;
};

// Anything other than UDP selects --tcp. Host and port are both given, so a client started with
// these has nothing left to ask.
std::vector<std::string> Arguments(int protocol, std::uint16_t port)
{
    return {protocol == UDP ? "--udp" : "--tcp", "127.0.0.1", std::to_string(port)};
}

TEST(ClientChat, LinesTypedAtEachEndShowAtTheOtherInOrder)
{
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(protocol == UDP ? "UDP" : "TCP");
        // Each pass takes its own port, so the TCP round does not depend on the UDP round's port
        // being free again.
        std::uint16_t port = FreePort();
        HostProcess host;
        StartHost(host, protocol, port);
        Client client(Arguments(protocol, port));
        HostProcess& chat = client.process;
        // UDP has no connection to report: the client can only say where it will send, and the
        // host knows of no client until a line arrives. Only TCP therefore waits for the host to
        // announce the client, and matches up to the colon because the client's own port is picked
        // by the system.
        if (protocol == UDP) {
            ASSERT_TRUE(chat.WaitFor("* Sending to " + Loopback(port) +
                                         "; the host can answer once you have sent a line\n",
                                     StartupWait()))
                << chat.Output();
        } else {
            ASSERT_TRUE(chat.WaitFor("* Connected to " + Loopback(port) + "\n", StartupWait()))
                << chat.Output();
            ASSERT_TRUE(host.WaitFor("* Client 127.0.0.1:", ReplyWait())) << host.Output();
        }
        // Mixes line endings with an empty line. The carriage return of "two\r\n" must be gone at
        // the host, while the empty line must survive as a line of its own.
        chat.Write("one\ntwo\r\n\nthree\n");
        // This wait has to come before the host writes: over UDP the host can answer only after a
        // line has reached it.
        ASSERT_TRUE(host.WaitFor("one\ntwo\n\nthree\n", ReplyWait())) << host.Output();
        host.Write("back one\nback two\n");
        EXPECT_TRUE(chat.WaitFor("back one\nback two\n", ReplyWait())) << chat.Output();
        // Another 200 ms must bring nothing, so a line shown twice or echoed back to its sender
        // fails here.
        EXPECT_EQ(chat.ReadFor(Millis(200)), "");
    }
}

TEST(ClientChat, LongLinesGoOutInPiecesThatJoinToTheLine)
{
    UdpPeer host;
    Client client(Arguments(UDP, host.Port()));
    std::string accented;
    // 150 characters of two bytes make 300 bytes, too many for one message of 256 bytes with its
    // closing NUL. The room for text is 255, an odd number, so a cut at the limit would split a
    // character: the first piece can hold 254 bytes at most, which leaves 46 for the second.
    for (int i = 0; i < 150; ++i)
        accented += "\xc3\xa9";
    client.process.Write(accented + "\n");
    std::string joined;
    for (int piece = 0; piece < 2; ++piece) {
        auto got = host.Receive(StartupWait());
        ASSERT_TRUE(got) << "piece " << piece;
        ASSERT_EQ(got->back(), '\0');
        ASSERT_LE(got->size(), 256u);
        // Each piece ends on a character: an even number of bytes here.
        EXPECT_EQ((got->size() - 1) % 2, 0u) << got->size();
        // Drops the NUL that closes each piece, so that only text is joined.
        joined += got->substr(0, got->size() - 1);
    }
    EXPECT_EQ(joined, accented);
}

TEST(ClientChat, OverUdpOnlyTheHostCanWriteOnTheScreen)
{
    UdpPeer host;
    Client client(Arguments(UDP, host.Port()));
    // The client has to speak first, because its port becomes known only from the datagram the
    // host receives.
    client.process.Write("hello\n");
    ASSERT_EQ(host.Receive(StartupWait()), Nul("hello"));
    std::uint16_t clientPort = host.SenderPort();
    // A second socket on the same machine differs from the host by its port, so the client has to
    // tell them apart by more than the IP address.
    UdpPeer stranger;
    // Sent ahead of the host's messages, so the stranger's text has had its chance to appear by
    // the time the host's line is on the screen.
    stranger.SendTo(clientPort, Nul("intruder"));
    host.SendTo(clientPort, std::string(300, 'x'));  // too large, and not the end
    host.SendTo(clientPort, Nul("from the host"));
    ASSERT_TRUE(client.process.WaitFor(TOO_BIG, ReplyWait())) << client.process.Output();
    ASSERT_TRUE(client.process.WaitFor("from the host\n", ReplyWait())) << client.process.Output();
    // Gathers output that arrives late before checking that something is absent.
    client.process.ReadFor(Millis(100));
    EXPECT_EQ(client.process.Output().find("intruder"), std::string::npos);
}

TEST(ClientChat, EndOfInputKeepsTheChatOpen)
{
    std::uint16_t port = FreePort();
    // Listens before the client starts, since a connection attempt to a port without a listener
    // would be refused.
    TcpListener host(port);
    ASSERT_TRUE(host.Listening());
    Client client(Arguments(TCP, port));
    TcpPeer accepted;
    ASSERT_TRUE(host.Accept(accepted, StartupWait()));
    client.process.Write("last words");
    client.process.CloseInput();
    // 11 bytes are the 10 of "last words" and the NUL. The text was typed without a newline, so
    // the end of input must send it as a line.
    EXPECT_EQ(accepted.Receive(11, ReplyWait()), Nul("last words"));
    // No half-close: the host would take it for the client leaving.
    EXPECT_FALSE(accepted.Closed(Millis(300)));
    accepted.Send(Nul("still here"));
    EXPECT_TRUE(client.process.WaitFor("still here\n", ReplyWait())) << client.process.Output();
    // A wait of zero only asks whether the process has ended by now.
    EXPECT_FALSE(client.process.WaitExit(Millis(0)));
}

TEST(ClientChat, HostLeavingEndsTheChat)
{
    // The status and text hold for a native client; under Wine the reset case is judged like the
    // closed one further down.
    const struct {
        const char* what;
        bool reset;
        std::string text;
        int status;
    } cases[] = {
        {"closed", false, REMOTE_CLOSED, 0},
        {"reset", true, RESET, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint16_t port = FreePort();
        TcpListener host(port);
        Client client(Arguments(TCP, port));
        TcpPeer accepted;
        ASSERT_TRUE(host.Accept(accepted, StartupWait()));
        ASSERT_TRUE(client.process.WaitFor("* Connected to", StartupWait()));
        accepted.Send(Nul("bye"));
        // Waiting for the line before ending the connection matters twice: a reset can discard
        // data not yet read, and matching the line here leaves only the closing message for the
        // comparison with Unmatched().
        ASSERT_TRUE(client.process.WaitFor("bye\n", ReplyWait()));
        if (c.reset)
            accepted.Reset();
        else
            accepted.Close();
        // Wine's receive reports a reset as an orderly close, the chat's
        // normal end: tests/probes/ResetProbe.cpp.
        bool orderly = !c.reset || RunsUnderWine();
        EXPECT_EQ(client.process.WaitExit(ReplyWait()), orderly ? 0 : c.status)
            << client.process.Output();
        EXPECT_EQ(client.process.Unmatched(), orderly ? REMOTE_CLOSED : c.text);
    }
}

TEST(ClientStart, FailuresShowTheirTextAndEndWithStatusOne)
{
    std::uint16_t closedPort = FreePort();
    // Refused by the resolver without a query: a label is at most 63 bytes.
    std::string unresolvable = std::string(70, 'x') + ".invalid";
    // The text is the start of the expected output, not the whole of it.
    const struct {
        std::vector<std::string> arguments;
        std::string text;
    } cases[] = {
        {Arguments(TCP, closedPort), "Connect failed: Connection refused by target\n"},
        {{"--tcp", unresolvable}, "Domain not found: "},
        {{"--udp", unresolvable, "5"}, "Domain not found: "},
    };
    for (const auto& c : cases) {
        Client client(c.arguments);
        EXPECT_EQ(client.process.WaitExit(StartupWait()), 1) << c.arguments[1];
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        // The resolver's own wording after "Domain not found: " may differ between systems and is
        // left open.
        EXPECT_EQ(client.process.Output().rfind(c.text, 0), 0u) << client.process.Output();
    }
}

TEST(ClientStart, WithoutArgumentsItAsks)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    StartHost(host, TCP, port);
    Client client({});
    // Answers in the order of the questions: address, protocol, port. The 7 is no valid choice, so
    // the protocol menu must come again before the 1 selects TCP.
    client.process.Write("127.0.0.1\n7\n1\n" + std::to_string(port) + "\n");
    ASSERT_TRUE(client.process.WaitFor("* Connected to " + Loopback(port) + "\n", StartupWait()))
        << client.process.Output();
    const std::string menu = "\nSelect Protocol\n    0 = UDP\n    1 = TCP\n\n  Choice: ";
    // The menu is expected twice, once for the refused 7 and once for the 1. Input comes from a
    // pipe, so the typed answers do not appear between the prompts.
    EXPECT_EQ(
        client.process.Output().rfind("----- Chat Client -----\n\nServer address: " + menu + menu +
                                          "Enter port number (Use 0 for default 48161): ",
                                      0),
        0u)
        << client.process.Output();

    // Here the input ends at the protocol question. The client must give up with status 1 instead
    // of asking again without end.
    Client ended({});
    ended.process.Write("127.0.0.1\n");
    ended.process.CloseInput();
    EXPECT_EQ(ended.process.WaitExit(StartupWait()), 1);
}

TEST(ClientStart, CommandLineMistakesEndWithStatusTwo)
{
    // The help and version rows are the contrast: they end with 0, while an unknown option, a
    // missing host and a port above 65535 end with 2.
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"--help"}, 0}, {{"--version"}, 0},          {{"--bogus", "127.0.0.1"}, 2},
        {{"--udp"}, 2},  {{"127.0.0.1", "65536"}, 2},
    };
    for (const auto& c : cases) {
        Client client(c.arguments);
        EXPECT_EQ(client.process.WaitExit(StartupWait()), c.status) << c.arguments[0];
    }
}

}  // namespace
