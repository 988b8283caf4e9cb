// The built host driven as its operator and its peers would drive it.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Chats.h"
#include "HostProcess.h"
#include "Lines.h"
#include "Loopback.h"
#include "Settled.h"

namespace {

using harness::Count;
using harness::FreePort;
using harness::HostProcess;
using harness::Millis;
using harness::NOT_CONNECTED;
using harness::REMOTE_CLOSED;
using harness::ReplyWait;
using harness::RESET;
using harness::RunsUnderWine;
using harness::StartHost;
using harness::StartOnTerminal;
using harness::StartupWait;
using harness::TcpChat;
using harness::TcpPeer;
using harness::TOO_BIG;
using harness::UdpChat;
using harness::UdpPeer;

using harness::Nul;
using harness::TCP;
using harness::UDP;

// Prompts are compared byte for byte. They end in a space with no line break, so whatever the host
// prints next follows on the same line.
const std::string MENU =
    "----- Chat Server -----\n\nSelect Protocol\n    0 = UDP\n    1 = TCP\n\n  Choice: ";
const std::string PORT_PROMPT = "Enter port number (Use 0 for default 48161): ";
const std::string PAUSE = "Press any key to continue . . . ";

// Processor time the process has used, in clock ticks.
long CpuTicks(pid_t pid)
{
    // The process must still have its entry in /proc. Without one the line stays empty, rfind
    // gives npos, npos + 2 wraps to 1, and substr throws out_of_range.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the program's name in parentheses, which may itself hold spaces or a
    // ')'. Reading starts after the last ')' and the space behind it, at field 3, the state.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    // Fields 3 to 13 are skipped, eleven of them, which leaves the stream at field 14, user time,
    // and field 15, system time.
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return user + system;
}

// All answers are written before the host asks, so it has to take them from its input one line per
// question, losing none between the prompts.
TEST(StartUp, AsksAgainUntilTheAnswersAreValid)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    host.Write("5\nabc\n1\n65536\n-1\nport\n" + std::to_string(port) + "\n");
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
        << host.Output();
    // "5" and "abc" are refused and "1" is taken, so the menu shows three times. "65536", "-1" and
    // "port" are refused before the real port, so the port prompt shows four times.
    std::string expected = MENU + MENU + MENU + PORT_PROMPT + PORT_PROMPT + PORT_PROMPT +
                           PORT_PROMPT + "Server IP is: ";
    EXPECT_EQ(host.Output().substr(0, expected.size()), expected);
    std::string rest = host.Output().substr(expected.size());
    std::size_t lineEnd = rest.find('\n');
    std::string address = rest.substr(0, lineEnd);
    EXPECT_FALSE(address.empty());
    EXPECT_LE(address.size(), 15u);
    EXPECT_EQ(address.find_first_not_of("0123456789."), std::string::npos) << address;
    rest = rest.substr(lineEnd + 1);
    // A machine with a usable IPv6 address names it on a line of its own.
    const std::string ipv6Line = "Server IPv6 is: ";
    if (rest.rfind(ipv6Line, 0) == 0) {
        // The length is the position of the line break less the label's length, so only the
        // address is checked, without the break.
        std::string ipv6 = rest.substr(ipv6Line.size(), rest.find('\n') - ipv6Line.size());
        EXPECT_EQ(ipv6.find_first_not_of("0123456789abcdef:"), std::string::npos) << ipv6;
        rest = rest.substr(rest.find('\n') + 1);
    }
    // By now the address lines have been cut off the front, so equality also proves that nothing
    // else was printed between them and the port.
    EXPECT_EQ(rest, "Server port is: " + std::to_string(port) + "\n");
    // And nothing more until a message arrives.
    EXPECT_EQ(host.ReadFor(Millis(300)), "");
}

// The first 0 answers the menu and picks UDP; the second asks for the default port. Port 48161 has
// to be free on the machine for this to pass.
TEST(StartUp, ZeroMeansTheDefaultPort)
{
    HostProcess host;
    host.Write("0\n0\n");
    EXPECT_TRUE(host.WaitFor("Server port is: 48161\n", StartupWait())) << host.Output();
}

// The first host holds the port for the whole round, so the second gets through the dialogue and
// fails only at the bind.
TEST(StartUp, TakenPortFailsAfterAKeyWithStatusOne)
{
    for (int protocol : {UDP, TCP}) {
        std::uint16_t port = FreePort();
        HostProcess first;
        StartHost(first, protocol, port);
        HostProcess second;
        // The protocol constant is typed as the menu's answer, so its number has to agree with the
        // menu: 0 for UDP, 1 for TCP.
        second.Write(std::to_string(protocol) + "\n" + std::to_string(port) + "\n");
        // Wine refuses a bind against an exclusive listener with 10013,
        // where Windows gives 10048: tests/probes/ExclusiveBindProbe.cpp.
        std::string failure = RunsUnderWine() && protocol == TCP
                                  ? "Bind failed: Socket access permission violation\n" + PAUSE
                                  : "Bind failed: Address is already in use\n" + PAUSE;
        ASSERT_TRUE(second.WaitFor(failure, StartupWait())) << second.Output();
        // The whole output is compared, so a second error or a repeated prompt would fail here
        // too.
        EXPECT_EQ(second.Output(), MENU + PORT_PROMPT + failure);
        EXPECT_FALSE(second.WaitExit(Millis(300))) << "ended before a key was pressed";
        // One byte without a line break is enough to end the wait.
        second.Write("x");
        EXPECT_EQ(second.WaitExit(StartupWait()), 1);
    }
}

TEST(StartUp, OnATerminalTheKeyNeedsNoEnter)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine repaints the terminal with sequences of its own console; the bytes "
                        "are not the program's";
    std::uint16_t port = FreePort();
    HostProcess first;
    StartHost(first, UDP, port);

    HostProcess host(HostProcess::Console::Terminal);
    ASSERT_TRUE(host.WaitFor("Choice: ", StartupWait()));
    // A refused choice brings the menu back, and the test waits for that second "Choice: " before
    // it types the valid one.
    host.Write("7\n");
    ASSERT_TRUE(host.WaitFor("Choice: ", ReplyWait())) << host.Output();
    host.Write("0\n");
    ASSERT_TRUE(host.WaitFor(PORT_PROMPT, ReplyWait()));
    host.Write(std::to_string(port) + "\n");
    // The terminal turns each line break the program writes into \r\n, hence the \r that the piped
    // tests do not have.
    ASSERT_TRUE(host.WaitFor("Bind failed: Address is already in use\r\n" + PAUSE, ReplyWait()))
        << host.Output();
    // No Enter follows. A terminal in its usual line mode would hold the "q" back until one came,
    // so the host must have left that mode for the wait.
    host.Write("q");
    EXPECT_EQ(host.WaitExit(StartupWait()), 1);
}

// Input ends at three points: before any answer, at the port prompt after a valid choice, and at
// the menu shown again after a refused one.
TEST(StartUp, EndOfInputAtAPromptEndsWithStatusOne)
{
    for (const char* typed : {"", "1\n", "9\n"}) {
        HostProcess host;
        host.Write(typed);
        host.CloseInput();
        EXPECT_EQ(host.WaitExit(StartupWait()), 1) << typed;
        // The message starts with a line break because the cursor still stands behind the
        // unanswered prompt.
        EXPECT_NE(host.Output().find("\nInput ended before the server was set up.\n"),
                  std::string::npos)
            << host.Output();
    }
}

// Options go behind the words that start the host. A question they do not answer is still asked on
// standard input.
std::vector<std::string> HostWith(const std::vector<std::string>& options)
{
    std::vector<std::string> command = harness::HostCommand();
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

TEST(CommandLine, OptionsAnswerTheDialogue)
{
    for (int protocol : {UDP, TCP}) {
        std::uint16_t port = FreePort();
        std::string flag = protocol == UDP ? "--udp" : "--tcp";
        HostProcess host(HostWith({flag, "--port", std::to_string(port)}));
        ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
            << host.Output();
        // rfind with position 0 matches only at the very start, so this proves that neither the
        // menu nor the port prompt came first.
        EXPECT_EQ(host.Output().rfind("Server IP is: ", 0), 0u) << host.Output();
        if (protocol == UDP) {
            UdpPeer peer;
            peer.SendTo(port, Nul("scripted"));
            EXPECT_TRUE(host.WaitFor("scripted\n", ReplyWait()));
        } else {
            TcpPeer client;
            ASSERT_TRUE(client.Connect(port, ReplyWait()));
            client.Send(Nul("scripted"));
            EXPECT_TRUE(host.WaitFor("scripted\n", ReplyWait()));
        }
    }
    // What the options leave open is still asked.
    std::uint16_t port = FreePort();
    HostProcess host(HostWith({"--tcp"}));
    host.Write(std::to_string(port) + "\n");
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()));
    // The port prompt is the first thing shown: --tcp has answered the menu, and only the port is
    // left to ask.
    EXPECT_EQ(host.Output().rfind(PORT_PROMPT + "Server IP is: ", 0), 0u) << host.Output();
}

TEST(CommandLine, AStartUpFailureWithOptionsEndsWithoutTheKeyWait)
{
    std::uint16_t port = FreePort();
    HostProcess first;
    StartHost(first, UDP, port);
    HostProcess second(HostWith({"--udp", "--port", std::to_string(port)}));
    EXPECT_EQ(second.WaitExit(StartupWait()), 1);
    // The same failure as in the dialogue, but without PAUSE behind it: a script that passes
    // options has nobody to press a key.
    EXPECT_EQ(second.Output(), "Bind failed: Address is already in use\n");
}

TEST(CommandLine, HelpVersionAndMistakes)
{
    const struct {
        std::vector<std::string> options;
        int status;
        std::string shown;  // the start of standard output
    } cases[] = {
        {{"--help"}, 0, "Usage: chat-server"},
        {{"--version"}, 0, "chat-server "},
        {{"--port", "65536"}, 2, ""},
        {{"--udp", "--tcp"}, 2, ""},
        {{"--bogus"}, 2, ""},
    };
    for (const auto& c : cases) {
        HostProcess host(HostWith(c.options));
        EXPECT_EQ(host.WaitExit(StartupWait()), c.status) << c.options[0];
        // An empty text matches at position 0 of any output, so for the status 2 cases this line
        // proves nothing; the check below covers them.
        EXPECT_EQ(host.Output().rfind(c.shown, 0), 0u) << host.Output();
        if (c.status == 2) {
            EXPECT_EQ(host.Output(), "") << "mistakes go to standard error";
        }
    }
}

// A mistake is the one line that says what is wrong, and where the usage
// is: nothing that would scroll it off a small terminal.
TEST(CommandLine, AMistakeIsTwoLinesOnStandardError)
{
    const struct {
        std::vector<std::string> command;
        std::string shown;
    } cases[] = {
        {harness::ClientCommand({"127.0.0.1", "99999"}),
         "chat-client: PORT: '99999' is not a number from 1 to 65535\n"
         "Try 'chat-client --help' for more.\n"},
        {harness::ClientCommand({"--bogus", "127.0.0.1"}),
         "chat-client: unknown option '--bogus'\nTry 'chat-client --help' for more.\n"},
        {HostWith({"--udp", "--tcp"}),
         "chat-server: --udp and --tcp cannot be used together\n"
         "Try 'chat-server --help' for more.\n"},
    };
    for (const auto& c : cases) {
        // The shell joins standard error to standard output, since Output() holds only the latter.
        // The last "sh" becomes $0 and the command's words become "$@"; exec puts the program in
        // the shell's place, so the exit status is the program's own.
        std::vector<std::string> merged = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
        merged.insert(merged.end(), c.command.begin(), c.command.end());
        HostProcess program(merged);
        EXPECT_EQ(program.WaitExit(StartupWait()), 2) << c.shown;
        EXPECT_EQ(program.Output(), c.shown);
    }
}

TEST_F(UdpChat, ShowsEachDatagramAsALine)
{
    peer.SendTo(port, Nul("abc"));
    ASSERT_TRUE(host.WaitFor("abc\n", ReplyWait()));
    // The sender's own \r\n is dropped and the host adds one line break, so no blank line or stray
    // \r shows.
    peer.SendTo(port, "no terminator\r\n");
    ASSERT_TRUE(host.WaitFor("no terminator\n", ReplyWait()));
    peer.SendTo(port, "");
    // The escape byte must come out as the two characters ^[, or a peer could clear the operator's
    // screen with this text.
    peer.SendTo(port, Nul("\x1b[2Jhi"));
    ASSERT_TRUE(host.WaitFor("^[[2Jhi\n", ReplyWait()));
    EXPECT_EQ(host.Output().find('\x1b'), std::string::npos);
    EXPECT_EQ(host.Unmatched(), "");
}

TEST_F(UdpChat, OversizedDatagramIsReportedAndWhatFollowsIsKept)
{
    // 65507 bytes is the most a UDP datagram carries over IPv4: 65535 less 20 for the IP header
    // and 8 for the UDP header.
    peer.SendTo(port, std::string(65507, 'x'));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(peer.SendTo(port, Nul("after " + std::to_string(i))));
    ASSERT_TRUE(host.WaitFor(TOO_BIG, ReplyWait())) << host.Output();
    ASSERT_TRUE(host.WaitFor("after 49\n", ReplyWait())) << host.Unmatched();
    // Waiting for the last datagram first makes the count final: a lost or doubled one would give
    // a number other than 50.
    EXPECT_EQ(Count(host.Output(), "after "), 50u);
    EXPECT_EQ(Count(host.Output(), "General network error"), 1u);
}

// Datagrams read in one batch show in the order they came, the error in
// its place; the one behind it shows though no more come to wake the host.
TEST_F(UdpChat, AnOversizedDatagramShowsInItsPlaceAmongTheOthers)
{
    ASSERT_TRUE(peer.SendTo(port, Nul("before")));
    ASSERT_TRUE(peer.SendTo(port, std::string(300, 'x')));
    ASSERT_TRUE(peer.SendTo(port, Nul("after")));
    ASSERT_TRUE(host.WaitFor("after\n", ReplyWait())) << host.Output();
    // Positions are compared in one copy of the whole output, so the order seen is the order on
    // the screen.
    const std::string shown = host.Output();
    const std::size_t error = shown.find(TOO_BIG);
    ASSERT_NE(error, std::string::npos) << shown;
    EXPECT_LT(shown.find("before\n"), error) << shown;
    EXPECT_GT(shown.find("after\n"), error) << shown;
}

// The burst is sent without waiting for the host, so datagrams pile up in its socket and have to
// be drained without a loss. Each holds "burst " once, so the count is the number shown.
TEST_F(UdpChat, ShowsEveryDatagramOfABurst)
{
    const int burst = 300;
    for (int i = 0; i < burst; ++i)
        ASSERT_TRUE(peer.SendTo(port, Nul("burst " + std::to_string(i))));
    ASSERT_TRUE(host.WaitFor("burst " + std::to_string(burst - 1) + "\n", ReplyWait()))
        << host.Unmatched();
    EXPECT_EQ(Count(host.Output(), "burst "), static_cast<std::size_t>(burst));
}

TEST_F(UdpChat, TypedLinesGoToTheLatestSender)
{
    peer.SendTo(port, Nul("hello"));
    ASSERT_TRUE(host.WaitFor("hello\n", ReplyWait()));
    // The second line break is an empty line, which is sent as well, as a lone terminator.
    host.Write("hi\n\n");
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("hi"));
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul(""));

    UdpPeer other;
    other.SendTo(port, Nul("me now"));
    // The host changes its peer when it handles this datagram. Typing before it shows could still
    // send the line to the first peer.
    ASSERT_TRUE(host.WaitFor("me now\n", ReplyWait()));
    // A line longer than 255 characters goes out in pieces: 300 become 255 and 45, each with its
    // own terminator, and the next line starts a datagram of its own.
    host.Write(std::string(300, 'L') + "\nnext\n");
    EXPECT_EQ(other.Receive(ReplyWait()), Nul(std::string(255, 'L')));
    EXPECT_EQ(other.Receive(ReplyWait()), Nul(std::string(45, 'L')));
    EXPECT_EQ(other.Receive(ReplyWait()), Nul("next"));
    EXPECT_FALSE(peer.Receive(Millis(100)));
}

TEST_F(UdpChat, LineTypedBeforeAnyPeerWaitsForOne)
{
    // With no peer yet the send fails and is reported, but the line is kept and goes out once the
    // first datagram gives the host an address.
    host.Write("early\n");
    ASSERT_TRUE(
        host.WaitFor("General network error: Address not valid in current context\n", ReplyWait()))
        << host.Output();
    peer.SendTo(port, Nul("here"));
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("early"));
    // The first read clears away what was printed up to now, so the second sees only new output
    // and shows that the error does not come back.
    host.ReadFor(Millis(100));
    EXPECT_EQ(host.ReadFor(Millis(100)).find("General network error"), std::string::npos);
}

TEST_F(UdpChat, EndOfInputStopsTheKeyboardButNotTheChat)
{
    host.CloseInput();
    peer.SendTo(port, Nul("still here"));
    ASSERT_TRUE(host.WaitFor("still here\n", ReplyWait()));
    EXPECT_FALSE(peer.Receive(Millis(300))) << "something was sent after the input ended";
    // A wait of zero only looks whether the host has ended.
    EXPECT_FALSE(host.WaitExit(Millis(0)));
}

TEST_F(UdpChat, EndOfInputLeavesTheLoopIdle)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "under Wine the host is a process of its own, not the one started";
    // An input at its end stays ready to read, so a loop that went on watching it would wake at
    // once, over and over.
    host.CloseInput();
    pid_t pid = host.Pid();
    // With 100 ticks a second the limit is 100 / 5 - 1 = 19, just under a fifth of a second of
    // processor time. A loop spinning for the full second would use about 100.
    const long most = sysconf(_SC_CLK_TCK) / 5 - 1;
    long used = harness::SettledCount(
        host, [pid] { return CpuTicks(pid); }, Millis(1000), most);
    EXPECT_LE(used, most) << "the loop spins";
    EXPECT_FALSE(host.WaitExit(Millis(0)));
}

TEST(Keyboard, LineTypedAheadOfTheDialogueIsSent)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    // "ahead" may arrive in the same read as the answers, so what the dialogue has read beyond its
    // last answer must be passed on to the chat.
    host.Write("0\n" + std::to_string(port) + "\nahead\n");
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()));
    UdpPeer peer;
    peer.SendTo(port, Nul("hi"));
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("ahead"));
}

TEST(Keyboard, OnATerminalMessagesShowWhileALineIsTyped)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine repaints the terminal with sequences of its own console; the screen "
                        "test reads what shows";
    std::uint16_t port = FreePort();
    HostProcess host(HostProcess::Console::Terminal);
    StartOnTerminal(host, UDP, port);
    // There is no Enter yet, so the host has to hold these letters while it shows the peer's
    // message, and then send them joined to the rest as one line.
    host.Write("par");
    UdpPeer peer;
    peer.SendTo(port, Nul("while typing"));
    EXPECT_TRUE(host.WaitFor("while typing\r\n", ReplyWait())) << host.Output();
    EXPECT_FALSE(peer.Receive(Millis(100)));
    host.Write("tial\n");
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("partial"));
}

TEST_F(TcpChat, ShowsEveryMessageOfTheStreamWhole)
{
    TcpPeer client;
    ASSERT_TRUE(Join(client, "first"));
    // Two messages in one send: TCP keeps no message borders, so the host must split the stream at
    // the terminators.
    client.Send(Nul("one") + Nul("two"));
    ASSERT_TRUE(host.WaitFor("one\ntwo\n", ReplyWait())) << host.Unmatched();
    client.Send("spl");
    // A short pause, so that the two halves are likely to reach the host in separate reads; it
    // must keep "spl" until the terminator comes.
    host.ReadFor(Millis(2));
    client.Send(Nul("it"));
    ASSERT_TRUE(host.WaitFor("split\n", ReplyWait())) << host.Unmatched();
    // No terminator here: the line break alone has to end the message.
    client.Send("plain line from nc\n");
    ASSERT_TRUE(host.WaitFor("plain line from nc\n", ReplyWait())) << host.Unmatched();
}

TEST_F(TcpChat, NextClientChatsAfterOneLeaves)
{
    TcpPeer first;
    ASSERT_TRUE(Join(first, "one"));
    first.Close();
    // The host chats with one client at a time, so the second joins only after the host has
    // noticed that the first left.
    ASSERT_TRUE(host.WaitFor(REMOTE_CLOSED, ReplyWait()));
    TcpPeer second;
    ASSERT_TRUE(Join(second, "two"));
    host.Write("to two\n");
    // Seven bytes are the six characters of "to two" and the terminator.
    EXPECT_EQ(second.Receive(7, ReplyWait()), Nul("to two"));
    // The address shows once in the whole output: the host goes on to the next client without
    // repeating its start-up lines.
    EXPECT_EQ(Count(host.Output(), "Server IP is: "), 1u);
}

TEST_F(TcpChat, NextClientChatsAfterOneResets)
{
    TcpPeer first;
    ASSERT_TRUE(Join(first, "one"));
    first.Reset();
    // Wine's receive reports a reset as an orderly close, where Windows
    // gives 10054: tests/probes/ResetProbe.cpp.
    std::string ended = RunsUnderWine() ? REMOTE_CLOSED : RESET;
    ASSERT_TRUE(host.WaitFor(ended, ReplyWait())) << host.Unmatched();
    TcpPeer second;
    ASSERT_TRUE(Join(second, "two"));
}

TEST_F(TcpChat, ThePortStaysTheHostsWhileAClientChats)
{
    TcpPeer client;
    ASSERT_TRUE(Join(client, "hello"));
    // Another program cannot take the port from under the host.
    int thief = socket(AF_INET, SOCK_STREAM, 0);
    // With this option Linux may allow a bind to a port in use as long as nobody listens on it.
    // The attempt therefore fails only if the host still listens while it chats.
    int on = 1;
    setsockopt(thief, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    bool taken = bind(thief, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(thief, 1) == 0;
    // Closed before the next client comes, so that this socket cannot get in its way.
    close(thief);
    EXPECT_FALSE(taken);
    client.Close();
    ASSERT_TRUE(host.WaitFor(REMOTE_CLOSED, ReplyWait()));
    TcpPeer next;
    EXPECT_EQ(next.TryConnect(port), 0) << "the next client must get in at once";
    ASSERT_TRUE(next.Send(Nul("next")));
    EXPECT_TRUE(host.WaitFor("next\n", ReplyWait())) << host.Output();
    EXPECT_FALSE(host.WaitExit(Millis(0)));
}

TEST_F(UdpChat, NoticeSaysWhenRepliesGoToSomebodyElse)
{
    peer.SendTo(port, Nul("one"));
    peer.SendTo(port, Nul("two"));
    ASSERT_TRUE(host.WaitFor("two\n", ReplyWait()));
    const std::string first = "* Replies now go to 127.0.0.1:" + std::to_string(peer.Port()) + "\n";
    // From the first notice to the end there is one notice and then both lines, so it comes before
    // the message that caused it and is not repeated for the same peer.
    EXPECT_EQ(host.Output().substr(host.Output().find("* Replies")), first + "one\ntwo\n");
    UdpPeer other;
    other.SendTo(port, "");  // an empty datagram changes no peer
    other.SendTo(port, Nul("me now"));
    ASSERT_TRUE(host.WaitFor("me now\n", ReplyWait()));
    // One notice for each of the two senders. Had the empty datagram changed the peer, the notice
    // would not stand directly before "me now" as checked next.
    EXPECT_EQ(Count(host.Output(), "* Replies now go to"), 2u) << host.Output();
    EXPECT_NE(host.Output().find("* Replies now go to 127.0.0.1:" + std::to_string(other.Port()) +
                                 "\nme now\n"),
              std::string::npos)
        << host.Output();
}

}  // namespace
