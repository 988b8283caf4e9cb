// Secure mode end to end: our host and our client with each other, with an
// independent peer (tests/secure-peer) in either role, and against peers
// that have no secret, the wrong one, another version, or attack.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "HostProcess.h"
#include "Loopback.h"
#include "M1Flood.h"
#include "Spoofed.h"
#include "Strangers.h"

namespace {

using harness::ClientCommand;
using harness::FreePort;
using harness::HostCommand;
using harness::HostProcess;
using harness::Millis;
using harness::Nul;
using harness::ProgramPath;
using harness::ReplyWait;
using harness::RunsUnderChecker;
using harness::RunsUnderWine;
using harness::StartupWait;
using harness::TCP;
using harness::TcpPeer;
using harness::TemporaryFolder;
using harness::UDP;
using harness::UdpPeer;

const char* const SECRET = "4821-7730";
const std::string NOT_SECURE = ": not a secure client\n";
// Why a test that reads a secure program's /proc files needs root.
const char* const NOT_DUMPABLE =
    "a secure program is not dumpable, which makes its /proc/PID/environ, mem and smaps "
    "root's alone: run the tests as root to read them";
// The UDP host's and client's limit for a handshake.
const Millis HANDSHAKE_LIMIT(10000);

std::string Loopback(std::uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

const char* Transport(int protocol)
{
    return protocol == UDP ? "udp" : "tcp";
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// CHAT_SECRET for the processes started while it lives; the one before
// comes back after.
class Secret {
public:
    explicit Secret(const char* value)
    {
        if (const char* before = std::getenv("CHAT_SECRET"))
            previous = before;
        setenv("CHAT_SECRET", value, 1);
    }
    ~Secret()
    {
        if (previous)
            setenv("CHAT_SECRET", previous->c_str(), 1);
        else
            unsetenv("CHAT_SECRET");
    }

private:
    std::optional<std::string> previous;
};

// Our host in secure mode, started without questions.
std::vector<std::string> SecureHostCommand(int protocol, std::uint16_t port,
                                           const std::vector<std::string>& extra = {})
{
    std::vector<std::string> words = HostCommand();
    words.insert(words.end(),
                 {protocol == UDP ? "--udp" : "--tcp", "--port", std::to_string(port), "--secure"});
    words.insert(words.end(), extra.begin(), extra.end());
    return words;
}

// Our secure host on a free port, ready for its peers.
struct SecureHost {
    explicit SecureHost(int protocol, const std::vector<std::string>& extra = {})
        : port(FreePort()), process(SecureHostCommand(protocol, port, extra))
    {
        EXPECT_TRUE(
            process.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
            << process.Output();
    }
    std::uint16_t port;
    HostProcess process;
};

std::vector<std::string> SecureClient(int protocol, std::uint16_t port)
{
    return ClientCommand(
        {protocol == UDP ? "--udp" : "--tcp", "--secure", "127.0.0.1", std::to_string(port)});
}

TEST(SecureChat, OurHostAndOurClientChatAndLinesTypedEarlyWait)
{
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        SecureHost secureHost(protocol);
        HostProcess& host = secureHost.process;
        std::uint16_t port = secureHost.port;
        HostProcess client(SecureClient(protocol, port));
        // Typed before the handshake is done: they wait for it.
        client.Write("early one\nearly two\n");
        ASSERT_TRUE(client.WaitFor("* Secure chat with " + Loopback(port) + "\n", StartupWait()))
            << client.Output();
        ASSERT_TRUE(host.WaitFor("* Secure chat with 127.0.0.1:", ReplyWait())) << host.Output();
        ASSERT_TRUE(host.WaitFor("\nearly one\nearly two\n", ReplyWait())) << host.Output();
        host.Write("back\n");
        EXPECT_TRUE(client.WaitFor("back\n", ReplyWait())) << client.Output();
        EXPECT_EQ(Count(host.Output(), "* Refused"), 0u) << host.Output();
    }
}

TEST(SecureChat, NothingTheLibraryLogsShows)
{
    // Under Wine libgcrypt's entropy gatherer finds no disk counters and
    // says "NOTE: you should run 'diskperf -y' to enable the disk
    // statistics" on the standard error, as it would on a Windows machine
    // whose disks have none.
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        std::uint16_t port = FreePort();
        HostProcess host(harness::WithErrorsInOutput(SecureHostCommand(protocol, port)));
        ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
            << host.Output();
        HostProcess client(harness::WithErrorsInOutput(SecureClient(protocol, port)));
        client.Write("drawn\n");
        ASSERT_TRUE(host.WaitFor("\ndrawn\n", StartupWait())) << host.Output();
        host.Write("drawn too\n");
        ASSERT_TRUE(client.WaitFor("drawn too\n", ReplyWait())) << client.Output();
        for (HostProcess* process : {&host, &client}) {
            EXPECT_EQ(Count(process->Output(), "diskperf"), 0u) << process->Output();
            EXPECT_EQ(Count(process->Output(), "NOTE"), 0u) << process->Output();
        }
    }
}

TEST(SecureChat, OurHostAndOurClientChatOverIPv6)
{
    if (!harness::HasIPv6Loopback())
        GTEST_SKIP() << "this machine has no ::1, so IPv6 cannot be tried here";
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        SecureHost secureHost(protocol);
        HostProcess& host = secureHost.process;
        const std::string port = std::to_string(secureHost.port);
        HostProcess client(
            ClientCommand({protocol == UDP ? "--udp" : "--tcp", "--secure", "::1", port}));
        client.Write("sealed\n");
        ASSERT_TRUE(client.WaitFor("* Secure chat with [::1]:" + port + "\n", StartupWait()))
            << client.Output();
        ASSERT_TRUE(host.WaitFor("* Secure chat with [::1]:", ReplyWait())) << host.Output();
        ASSERT_TRUE(host.WaitFor("\nsealed\n", ReplyWait())) << host.Output();
        host.Write("sealed back\n");
        EXPECT_TRUE(client.WaitFor("sealed back\n", ReplyWait())) << client.Output();
        EXPECT_EQ(Count(host.Output(), "* Refused"), 0u) << host.Output();
    }
}

TEST(SecureChat, AWrongSecretIsRefusedAndNoTypedLineGoes)
{
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        std::optional<SecureHost> secureHost;
        {
            Secret secret(SECRET);
            secureHost.emplace(protocol);
        }
        HostProcess& host = secureHost->process;
        std::uint16_t port = secureHost->port;
        Secret other("1111-2222");
        HostProcess client(SecureClient(protocol, port));
        client.Write("never sent\n");
        std::string failure = protocol == UDP
                                  ? "Secure handshake failed: wrong secret (or the host's answers "
                                    "were forged)\n"
                                  : "Secure handshake failed: wrong secret\n";
        ASSERT_TRUE(
            client.WaitFor("* Not sent: 1 lines typed before the chat was secure\n" + failure,
                           StartupWait() + HANDSHAKE_LIMIT))
            << client.Output();
        EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
        EXPECT_EQ(client.Output().find("* Secure chat"), std::string::npos);
        // The host counts the attempt when it ends: over TCP at once, as a
        // connection that left after its M2, over UDP when its 10 s are over.
        ASSERT_TRUE(host.WaitFor(protocol == UDP
                                     ? ": wrong secret (failed attempt 1 of 10)\n"
                                     : ": left during its handshake (failed attempt 1 of 10)\n",
                                 ReplyWait() + HANDSHAKE_LIMIT))
            << host.Output();
        EXPECT_EQ(host.Output().find("never sent"), std::string::npos) << host.Output();
        EXPECT_EQ(host.Output().find("* Secure chat"), std::string::npos) << host.Output();
    }
}

TEST(SecureChat, PlainPeersAndTheFirstVersionAreRefusedAndNothingTheySendShows)
{
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        SecureHost secureHost(protocol);
        HostProcess& host = secureHost.process;
        std::uint16_t port = secureHost.port;
        if (protocol == UDP) {
            UdpPeer netcat;
            ASSERT_TRUE(netcat.SendTo(port, "netcat line\n"));
            ASSERT_TRUE(
                host.WaitFor("* Refused " + Loopback(netcat.Port()) + NOT_SECURE, ReplyWait()))
                << host.Output();
            UdpPeer first;
            ASSERT_TRUE(first.SendTo(port, std::string(1, '\1') + std::string(48, 'x')));
            ASSERT_TRUE(host.WaitFor("* Refused " + Loopback(first.Port()) + ": another version\n",
                                     ReplyWait()))
                << host.Output();
            EXPECT_FALSE(netcat.Receive(Millis(300)));
            EXPECT_FALSE(first.Receive(Millis(10)));
        } else {
            TcpPeer netcat;
            ASSERT_TRUE(netcat.Connect(port, ReplyWait()));
            ASSERT_TRUE(netcat.Send("netcat line\n"));
            ASSERT_TRUE(host.WaitFor(NOT_SECURE, ReplyWait())) << host.Output();
            EXPECT_EQ(netcat.Receive(3, ReplyWait()), std::string("\0\1\3", 3));
            TcpPeer first;
            ASSERT_TRUE(first.Connect(port, ReplyWait()));
            ASSERT_TRUE(first.Send(std::string("\0\x30", 2) + std::string(48, 'x')));
            ASSERT_TRUE(host.WaitFor(": another version\n", ReplyWait())) << host.Output();
            EXPECT_EQ(first.Receive(3, ReplyWait()), std::string("\0\1\3", 3));
        }
        for (const char* text : {"netcat", "xxxx"})
            EXPECT_EQ(host.Output().find(text), std::string::npos) << host.Output();
        EXPECT_EQ(host.Output().find("failed attempt"), std::string::npos) << host.Output();
        // The host goes on: a secure client gets in.
        HostProcess client(SecureClient(protocol, port));
        client.Write("after them\n");
        EXPECT_TRUE(host.WaitFor("after them\n", StartupWait())) << host.Output();
    }
}

TEST(SecureChat, AFloodOfRefusalsIsSummedUpByKind)
{
    Secret secret(SECRET);
    SecureHost secureHost(UDP);
    HostProcess& host = secureHost.process;
    std::vector<std::unique_ptr<UdpPeer>> strangers;
    for (int i = 0; i < 8; ++i) {
        strangers.push_back(std::make_unique<UdpPeer>());
        ASSERT_TRUE(strangers.back()->SendTo(secureHost.port, "plain line\n"));
    }
    ASSERT_TRUE(host.WaitFor(" more: not a secure client\n", ReplyWait() + Millis(1000)))
        << host.Output();
    // However the eight fell into seconds, each was shown or summed once.
    std::string output = host.Output();
    std::size_t total = Count(output, NOT_SECURE) - Count(output, " more: not a secure client\n");
    std::regex more("Refused ([0-9]+) more: not a secure client\n");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), more);
         it != std::sregex_iterator(); ++it)
        total += std::stoul((*it)[1]);
    host.ReadFor(Millis(1200));
    output = host.Output();
    total = Count(output, NOT_SECURE) - Count(output, " more: not a secure client\n");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), more);
         it != std::sregex_iterator(); ++it)
        total += std::stoul((*it)[1]);
    EXPECT_EQ(total, 8u) << output;
}

TEST(SecureChat, ASilentConnectionIsRefusedAfterThreeSeconds)
{
    Secret secret(SECRET);
    SecureHost secureHost(TCP);
    HostProcess& host = secureHost.process;
    std::uint16_t port = secureHost.port;
    TcpPeer silent;
    ASSERT_TRUE(silent.Connect(port, ReplyWait()));
    ASSERT_TRUE(host.WaitFor("* Client 127.0.0.1:", ReplyWait())) << host.Output();
    EXPECT_EQ(host.ReadFor(Millis(2000)).find("Refused"), std::string::npos)
        << "refused before its time";
    ASSERT_TRUE(host.WaitFor(": no handshake in 3 s\n", ReplyWait())) << host.Output();
    EXPECT_TRUE(silent.Closed(ReplyWait()));
    HostProcess client(SecureClient(TCP, port));
    client.Write("next one\n");
    EXPECT_TRUE(host.WaitFor("next one\n", StartupWait())) << host.Output();
    EXPECT_EQ(host.Output().find("failed attempt"), std::string::npos) << host.Output();
}

// Silent connections hold no handshake place: with more of them than
// there are places, a client is answered at once, and nobody is dropped
// for it.
TEST(SecureChat, SilentConnectionsHoldNoPlace)
{
    Secret secret(SECRET);
    SecureHost secureHost(TCP);
    HostProcess& host = secureHost.process;
    std::uint16_t port = secureHost.port;
    // The host shows three at once and sums up the rest.
    std::vector<std::unique_ptr<TcpPeer>> silent;
    for (int i = 0; i < 12; ++i) {
        silent.push_back(std::make_unique<TcpPeer>());
        ASSERT_TRUE(silent.back()->Connect(port, ReplyWait()));
    }
    ASSERT_TRUE(host.WaitFor("* 9 more clients connected in the last second\n", StartupWait()))
        << host.Output();
    EXPECT_EQ(Count(host.Output(), "* Client 127.0.0.1:"), 3u) << host.Output();
    HostProcess client(SecureClient(TCP, port));
    client.Write("beside them\n");
    ASSERT_TRUE(host.WaitFor("beside them\n", StartupWait())) << host.Output();
    EXPECT_EQ(host.Output().find(": too many handshakes at once\n"), std::string::npos)
        << host.Output();
    EXPECT_EQ(client.Output().find("Secure handshake failed"), std::string::npos)
        << client.Output();
    // Once the chat is on, everyone else in a handshake is let go.
    for (std::size_t i = 0; i < silent.size(); ++i)
        EXPECT_TRUE(silent[i]->Closed(ReplyWait())) << "silent " << i;
}

// A refused connection drains beside the places: eight that are refused
// and never close keep nobody out.
TEST(SecureChat, RefusedConnectionsThatStayOpenHoldNoPlace)
{
    Secret secret(SECRET);
    SecureHost secureHost(TCP);
    HostProcess& host = secureHost.process;
    std::uint16_t port = secureHost.port;
    std::vector<std::unique_ptr<TcpPeer>> refused;
    for (int i = 0; i < 8; ++i) {
        refused.push_back(std::make_unique<TcpPeer>());
        ASSERT_TRUE(refused.back()->Connect(port, ReplyWait()));
        ASSERT_TRUE(refused.back()->Send("plain text\n"));
        EXPECT_EQ(refused.back()->Receive(3, ReplyWait()), std::string("\x00\x01\x03", 3));
        ASSERT_TRUE(host.WaitFor(NOT_SECURE, ReplyWait())) << host.Output();
    }
    HostProcess client(SecureClient(TCP, port));
    client.Write("after the drains\n");
    ASSERT_TRUE(host.WaitFor("after the drains\n", StartupWait())) << host.Output();
    for (const auto& peer : refused)
        EXPECT_TRUE(peer->Closed(ReplyWait()));
}

TEST(SecureChat, ANewcomerDuringAChatIsToldTheHostIsBusyAndTheChatGoesOn)
{
    Secret secret(SECRET);
    SecureHost secureHost(TCP);
    HostProcess& host = secureHost.process;
    std::uint16_t port = secureHost.port;
    HostProcess client(SecureClient(TCP, port));
    client.Write("first in\n");
    ASSERT_TRUE(host.WaitFor("first in\n", StartupWait())) << host.Output();

    // A first frame the size of an M1 is enough to be told: busy, in a
    // refusal frame that arrives whole before the orderly end.
    TcpPeer newcomer;
    ASSERT_TRUE(newcomer.Connect(port, ReplyWait()));
    ASSERT_TRUE(newcomer.Send(std::string("\x00\x31\x02", 3) + std::string(48, 'm')));
    EXPECT_EQ(newcomer.Receive(3, ReplyWait()), std::string("\x00\x01\x01", 3));
    EXPECT_TRUE(newcomer.Closed(ReplyWait()));
    ASSERT_TRUE(host.WaitFor(": busy with another client\n", ReplyWait())) << host.Output();

    HostProcess second(SecureClient(TCP, port));
    second.Write("never sent\n");
    EXPECT_TRUE(second.WaitFor("Secure handshake failed: the host is busy with another client\n",
                               StartupWait()))
        << second.Output();
    EXPECT_EQ(second.WaitExit(ReplyWait()), 1);
    ASSERT_TRUE(host.WaitFor(": busy with another client\n", ReplyWait())) << host.Output();
    EXPECT_EQ(Count(host.Output(), "* Client 127.0.0.1:"), 1u) << host.Output();
    EXPECT_EQ(Count(host.Output(), "failed attempt"), 0u) << host.Output();

    host.Write("still here\n");
    EXPECT_TRUE(client.WaitFor("still here\n", ReplyWait())) << client.Output();
    client.Write("me too\n");
    EXPECT_TRUE(host.WaitFor("me too\n", ReplyWait())) << host.Output();
    EXPECT_EQ(host.Output().find("never sent"), std::string::npos) << host.Output();
}

TEST(SecureChat, StrangersCannotTakeTheHostsReplies)
{
    Secret secret(SECRET);
    SecureHost secureHost(UDP);
    HostProcess& host = secureHost.process;
    std::uint16_t port = secureHost.port;
    HostProcess client(SecureClient(UDP, port));
    client.Write("the client\n");
    ASSERT_TRUE(host.WaitFor("the client\n", StartupWait())) << host.Output();

    // A stranger's line, an M1 without a cookie and a forged chat message:
    // the M1 gets a cookie, the forgery "no such chat", and nothing moves.
    UdpPeer stranger;
    ASSERT_TRUE(stranger.SendTo(port, "take over\n"));
    ASSERT_TRUE(stranger.SendTo(port, std::string(1, '\x21') + std::string(48, 'x')));
    ASSERT_TRUE(stranger.SendTo(port, std::string(1, '\x24') + std::string(40, 'y')));
    ASSERT_TRUE(host.WaitFor("* Refused " + Loopback(stranger.Port()) + NOT_SECURE, ReplyWait()))
        << host.Output();
    auto cookie = stranger.Receive(ReplyWait());
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->size(), 33u);
    auto noSuchChat = stranger.Receive(ReplyWait());
    ASSERT_TRUE(noSuchChat);
    EXPECT_EQ(*noSuchChat, "\x26");
    host.Write("still yours\n");
    EXPECT_TRUE(client.WaitFor("still yours\n", ReplyWait())) << client.Output();
    EXPECT_EQ(host.Output().find("take over"), std::string::npos) << host.Output();
    EXPECT_EQ(host.Output().find("Replies now go to"), std::string::npos) << host.Output();

    // A client that starts again, from a new port, gets in by the secret.
    HostProcess again(SecureClient(UDP, port));
    again.Write("back again\n");
    ASSERT_TRUE(host.WaitFor("back again\n", StartupWait())) << host.Output();
    EXPECT_EQ(Count(host.Output(), "* Secure chat with"), 2u) << host.Output();
    host.Write("to the new one\n");
    EXPECT_TRUE(again.WaitFor("to the new one\n", ReplyWait())) << again.Output();
}

TEST(SecureChat, AUdpHostStartedAgainGetsTheClientBackInANewChat)
{
    Secret secret(SECRET);
    std::uint16_t port = 0;
    std::optional<SecureHost> first;
    first.emplace(UDP);
    port = first->port;
    HostProcess client(SecureClient(UDP, port));
    client.Write("to the first\n");
    ASSERT_TRUE(first->process.WaitFor("to the first\n", StartupWait())) << first->process.Output();
    first.reset();  // its keys go with it
    HostProcess second(SecureHostCommand(UDP, port));
    ASSERT_TRUE(second.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
        << second.Output();
    client.Write("to the second\n");
    ASSERT_TRUE(client.WaitFor("* The host does not know this chat; starting again\n", ReplyWait()))
        << client.Output();
    ASSERT_TRUE(client.WaitFor("* Secure chat with " + Loopback(port) + "\n", StartupWait()))
        << client.Output();
    client.Write("once more\n");
    EXPECT_TRUE(second.WaitFor("once more\n", ReplyWait())) << second.Output();
    // The line the first session lost went again in the new one, once.
    EXPECT_EQ(Count(second.Output(), "to the second\n"), 1u) << second.Output();
    EXPECT_EQ(Count(second.Output(), "to the first\n"), 0u) << second.Output();
}

// A line typed while the host is down goes again a little later; the host
// started again answers "no such chat", and the line shows there once, with
// nothing more typed.
TEST(SecureChat, ALineTypedWhileTheUdpHostStartsAgainShowsThereOnce)
{
    Secret secret(SECRET);
    std::optional<SecureHost> first;
    first.emplace(UDP);
    std::uint16_t port = first->port;
    HostProcess client(SecureClient(UDP, port));
    client.Write("to the first\n");
    ASSERT_TRUE(first->process.WaitFor("to the first\n", StartupWait())) << first->process.Output();
    first.reset();
    client.Write("meanwhile\n");
    HostProcess second(SecureHostCommand(UDP, port));
    ASSERT_TRUE(second.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
        << second.Output();
    ASSERT_TRUE(second.WaitFor("meanwhile\n", StartupWait())) << second.Output();
    client.Write("after\n");
    ASSERT_TRUE(second.WaitFor("after\n", ReplyWait())) << second.Output();
    EXPECT_EQ(Count(second.Output(), "meanwhile\n"), 1u) << second.Output();
    EXPECT_EQ(Count(second.Output(), "to the first\n"), 0u) << second.Output();
}

// Before any chat, what a stranger can send as the host (here the host's
// own address and port, a stand-in that never answers) ends nothing: the
// client goes on sending its M1 each second for its 10 s, and the first
// version's answer only gives the reason it ends with.
TEST(SecureChat, StrangersAnswersDoNotEndAUdpClientsFirstHandshakeEarly)
{
    Secret secret(SECRET);
    UdpPeer stand;
    HostProcess client(SecureClient(UDP, stand.Port()));
    std::optional<std::string> first = stand.Receive(StartupWait());
    ASSERT_TRUE(first && !first->empty() && (*first)[0] == '\x21') << client.Output();
    std::uint16_t clientPort = stand.SenderPort();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(stand.SendTo(clientPort, "\x26"));
        ASSERT_TRUE(stand.SendTo(clientPort, std::string("\x02\0\0", 3)));
    }
    int m1s = 1;
    for (int i = 0; i < 100; ++i) {
        std::optional<std::string> d = stand.Receive(ReplyWait());
        if (!d)
            break;
        m1s += !d->empty() && (*d)[0] == '\x21';
    }
    EXPECT_GE(m1s, 9) << "one a second for 10 s";
    EXPECT_TRUE(client.WaitFor("* The host answers in another version\n", ReplyWait()))
        << client.Output();
    EXPECT_TRUE(
        client.WaitFor("Secure handshake failed: the host speaks another version\n", ReplyWait()))
        << client.Output();
    EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
}

// The UDP client's port, as its host named it when the chat began.
std::uint16_t ClientPortShown(const HostProcess& host)
{
    std::smatch seen;
    const std::string& shown = host.Output();
    if (!std::regex_search(shown, seen, std::regex("Secure chat with 127\\.0\\.0\\.1:(\\d+)")))
        return 0;
    return static_cast<std::uint16_t>(std::stoi(seen[1]));
}

// Datagrams to the client as if from its host, as a stranger off the path
// sends them.
void SpoofHost(std::uint16_t hostPort, std::uint16_t clientPort, std::string_view datagram,
               int times)
{
    for (int i = 0; i < times; ++i)
        ASSERT_TRUE(harness::SendSpoofed(hostPort, clientPort, datagram));
}

#define REQUIRE_SPOOFING()     \
    if (harness::CanSpoof()) { \
    } else                     \
        GTEST_SKIP() << "sending from the host's address takes a raw socket (CAP_NET_RAW)"

// Answers of the first version, and a flood of "no such chat": the chat
// goes on, with one side handshake beside it, and no line is lost or shows
// twice.
TEST(SecureChat, DatagramsSpoofedFromTheUdpHostEndNoChat)
{
    REQUIRE_SPOOFING();
    Secret secret(SECRET);
    SecureHost secureHost(UDP);
    HostProcess& host = secureHost.process;
    HostProcess client(SecureClient(UDP, secureHost.port));
    client.Write("before\n");
    ASSERT_TRUE(host.WaitFor("before\n", StartupWait())) << host.Output();
    std::uint16_t clientPort = ClientPortShown(host);
    ASSERT_NE(clientPort, 0) << host.Output();
    ASSERT_TRUE(
        client.WaitFor("* Secure chat with " + Loopback(secureHost.port) + "\n", ReplyWait()))
        << client.Output();

    SpoofHost(secureHost.port, clientPort, std::string("\x02\0\0", 3), 100);
    ASSERT_TRUE(client.WaitFor("* The host answers in another version\n", ReplyWait()))
        << client.Output();
    SpoofHost(secureHost.port, clientPort, "\x26", 100);
    ASSERT_TRUE(client.WaitFor("* The host does not know this chat; starting again\n", ReplyWait()))
        << client.Output();
    client.Write("during\n");
    ASSERT_TRUE(host.WaitFor("during\n", ReplyWait())) << host.Output();
    ASSERT_TRUE(
        client.WaitFor("* Secure chat with " + Loopback(secureHost.port) + "\n", StartupWait()))
        << client.Output();
    client.Write("after\n");
    ASSERT_TRUE(host.WaitFor("after\n", ReplyWait())) << host.Output();
    host.Write("to the client\n");
    EXPECT_TRUE(client.WaitFor("to the client\n", ReplyWait())) << client.Output();
    for (const char* line : {"before\n", "during\n", "after\n"})
        EXPECT_EQ(Count(host.Output(), line), 1u) << host.Output();
    EXPECT_EQ(Count(client.Output(), "does not know this chat"), 1u) << client.Output();
    EXPECT_EQ(Count(host.Output(), "* Secure chat with"), 2u) << host.Output();
}

TEST(SecureChat, TenWrongSecretsSpendIt)
{
    struct Case {
        int protocol;
        // Over UDP a chat goes on meanwhile (a TCP host would be busy), and
        // each attempt fails at the host only once its 10 s are over.
        bool chatFirst;
        const char* told;
        Millis spentWithin;
    };
    for (const Case& c : {
             Case{UDP, true, "Secure handshake failed: wrong secret",
                  ReplyWait() + HANDSHAKE_LIMIT},
             Case{TCP, false, "Secure handshake failed: wrong secret\n", ReplyWait()},
         }) {
        SCOPED_TRACE(Transport(c.protocol));
        std::optional<SecureHost> secureHost;
        {
            Secret secret(SECRET);
            secureHost.emplace(c.protocol);
        }
        HostProcess& host = secureHost->process;
        std::uint16_t port = secureHost->port;
        std::optional<HostProcess> client;
        if (c.chatFirst) {
            Secret secret(SECRET);
            client.emplace(SecureClient(c.protocol, port));
            client->Write("in first\n");
            ASSERT_TRUE(host.WaitFor("in first\n", StartupWait())) << host.Output();
        }
        {
            // One after the other, each told its secret is wrong: a crowd of
            // programs starting at once is slow under an emulator.
            Secret wrong("0000-0000");
            for (int i = 1; i <= 10; ++i) {
                HostProcess guesser(SecureClient(c.protocol, port));
                ASSERT_TRUE(guesser.WaitFor(c.told, StartupWait())) << guesser.Output();
                EXPECT_EQ(guesser.WaitExit(ReplyWait()), 1);
                if (c.protocol == TCP) {
                    ASSERT_TRUE(host.WaitFor("(failed attempt " + std::to_string(i) + " of 10)\n",
                                             ReplyWait()))
                        << host.Output();
                }
            }
            ASSERT_TRUE(
                host.WaitFor("* 10 failed attempts: this secret is spent. Start the host again "
                             "with a new one.\n",
                             c.spentWithin))
                << host.Output();
        }
        EXPECT_EQ(Count(host.Output(), " of 10)\n"), 10u) << host.Output();
        if (client) {
            host.Write("still here\n");
            EXPECT_TRUE(client->WaitFor("still here\n", ReplyWait())) << client->Output();
            client->Write("me too\n");
            EXPECT_TRUE(host.WaitFor("me too\n", ReplyWait())) << host.Output();
            // A client that asks again every second until it gives up is
            // told once that the secret is spent.
            Secret secret(SECRET);
            HostProcess late(SecureClient(c.protocol, port));
            EXPECT_TRUE(
                late.WaitFor("Secure handshake failed: no answer", StartupWait() + HANDSHAKE_LIMIT))
                << late.Output();
            EXPECT_EQ(late.WaitExit(ReplyWait()), 1);
            // A line from the chat's client marks where the host is.
            client->Write("after the late one\n");
            ASSERT_TRUE(host.WaitFor("after the late one\n", ReplyWait())) << host.Output();
            EXPECT_EQ(Count(host.Output(), ": the secret is spent\n"), 1u) << host.Output();
        } else {
            // The next client, with the right secret, is told why.
            Secret secret(SECRET);
            HostProcess late(SecureClient(c.protocol, port));
            EXPECT_TRUE(late.WaitFor(
                "Secure handshake failed: the host takes no more attempts with this secret\n",
                StartupWait()))
                << late.Output();
            EXPECT_EQ(late.WaitExit(ReplyWait()), 1);
            EXPECT_TRUE(host.WaitFor(": the secret is spent\n", ReplyWait())) << host.Output();
        }
    }
}

TEST(SecureChat, AUdpClientSaysOnceThatItWaitsAndEndsAfterTenSeconds)
{
    Secret secret(SECRET);
    UdpPeer nobody;  // a port that answers nothing
    HostProcess client(SecureClient(UDP, nobody.Port()));
    client.Write("typed\n");
    ASSERT_TRUE(client.WaitFor("* Waiting for the host at " + Loopback(nobody.Port()) + "\n",
                               StartupWait()))
        << client.Output();
    ASSERT_TRUE(
        client.WaitFor("* Not sent: 1 lines typed before the chat was secure\n"
                       "Secure handshake failed: no answer (the host does not use a "
                       "secret, or takes no more attempts)\n",
                       StartupWait() + HANDSHAKE_LIMIT))
        << client.Output();
    EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
    EXPECT_EQ(Count(client.Output(), "Waiting for the host"), 1u) << client.Output();
    // Each M1 went a second apart: about ten of them, all 49 or 65 bytes.
    int m1s = 0;
    for (int i = 0; i < 20; ++i) {
        auto d = nobody.Receive(Millis(10));
        if (!d)
            break;
        EXPECT_EQ(d->size(), 49u);
        ++m1s;
    }
    EXPECT_GE(m1s, 5);
}

TEST(SecureChat, TheWireCarriesNothingOfTheTextAndNoLineTwice)
{
    Secret secret(SECRET);
    const std::string line = "the same line, typed twice";
    SecureHost secureHost(UDP);
    HostProcess& host = secureHost.process;
    // The client talks to a relay, which passes every datagram on and keeps
    // a copy.
    UdpPeer relay;
    HostProcess client(SecureClient(UDP, relay.Port()));
    client.Write(line + "\n" + line + "\n");
    std::vector<std::string> fromClient, messages;
    std::uint16_t clientPort = 0;
    for (int i = 0; i < 400 && messages.size() < 2; ++i) {
        auto datagram = relay.Receive(Millis(100));
        if (!datagram)
            continue;
        if (relay.SenderPort() == secureHost.port) {
            if (clientPort != 0)
                relay.SendTo(clientPort, *datagram);
            continue;
        }
        clientPort = relay.SenderPort();
        fromClient.push_back(*datagram);
        if (!datagram->empty() && (*datagram)[0] == '\x24')
            messages.push_back(*datagram);
        relay.SendTo(secureHost.port, *datagram);
    }
    ASSERT_TRUE(host.WaitFor(line + "\n", StartupWait())) << host.Output();
    ASSERT_TRUE(host.WaitFor(line + "\n", ReplyWait())) << host.Output();
    for (const std::string& datagram : fromClient) {
        EXPECT_EQ(datagram.find("same line"), std::string::npos);
        EXPECT_EQ(datagram.find("typed"), std::string::npos);
    }
    // The client's chat messages: the two lines, different on the wire.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].substr(9), messages[1].substr(9));
}

// A stranger floods the host with cookie-less M1s from 127.0.0.2, as fast
// as one socket sends them (a quarter of a million a second here); our
// client from 127.0.0.1 gets in while the flood goes on. Where the host
// reads slowly, under Wine (one datagram a round trip to Wine's server:
// 4000 to 17000 a second in the benchmark) or a checker, the flood is 1000
// a second, some 250 times less. The time is shown, not asserted: the
// benchmark measures it (chat-bench --udp-flood).
TEST(SecureChat, AFloodOfM1sFromAnotherAddressKeepsNobodyOut)
{
    Secret secret(SECRET);
    SecureHost secureHost(UDP);
    HostProcess& host = secureHost.process;
    const bool slow = RunsUnderWine() || RunsUnderChecker();
    harness::M1Flood flood("127.0.0.2", secureHost.port, {5000000, Millis(30000), slow ? 1000 : 0});
    ASSERT_TRUE(flood.Bound()) << "127.0.0.2 cannot be bound here";
    // The client comes into the thick of it: a fifth of a second's worth.
    const std::uint64_t underWay = slow ? 1000 : 200000;
    const auto started = std::chrono::steady_clock::now();
    while (flood.Sent() < underWay && std::chrono::steady_clock::now() - started < ReplyWait())
        std::this_thread::yield();
    ASSERT_GE(flood.Sent(), underWay);

    const auto clientStart = std::chrono::steady_clock::now();
    HostProcess client(SecureClient(UDP, secureHost.port));
    client.Write("past the flood\n");
    ASSERT_TRUE(host.WaitFor("past the flood\n", StartupWait()))
        << client.Output() << host.Output();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - clientStart;
    EXPECT_TRUE(flood.Running()) << "the flood ended first, after " << flood.Sent();
    std::printf("# the client was in after %.2f s, %llu M1s into the flood\n", took.count(),
                static_cast<unsigned long long>(flood.Sent()));
    EXPECT_EQ(host.Output().find("failed attempt"), std::string::npos) << host.Output();
}

TEST(SecureSecret, AHostWithoutOneMakesOneThatTheClientMayTypeLoosely)
{
    unsetenv("CHAT_SECRET");
    TemporaryFolder folder;
    std::string log = folder.path + "/chat.log";
    SecureHost secureHost(TCP, {"--log", ProgramPath(log)});
    HostProcess& host = secureHost.process;
    std::uint16_t port = secureHost.port;
    std::smatch match;
    std::string output = host.Output();
    std::regex shown("New secret \\(shown only this once\\): ([0-9]{4}-[0-9]{4})\n");
    ASSERT_TRUE(std::regex_search(output, match, shown)) << output;
    std::string loose;
    for (char c : match[1].str())
        if (c != '-')
            loose += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Typed loosely: a space for the dash.
    loose.insert(4, " ");
    Secret secret(loose.c_str());
    HostProcess client(SecureClient(TCP, port));
    client.Write("typed loosely\n");
    EXPECT_TRUE(host.WaitFor("typed loosely\n", StartupWait())) << host.Output();
    EXPECT_EQ(Count(host.Output(), match[1].str()), 1u) << "shown once";
    // The transcript has the chat, and never the secret.
    std::ifstream file(log);
    std::string transcript((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(transcript.find("typed loosely"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(match[1].str()), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(loose), std::string::npos) << transcript;
}

TEST(SecureSecret, TheEnvironmentHoldsItNoLongerOnceRead)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "the process's environment is read through /proc, which Wine's "
                        "programs do not have as Windows processes";
    if (harness::RunsUnderChecker())
        GTEST_SKIP() << "under a checker /proc shows the environment the checker was started "
                        "with, not the copy the program reads and wipes";
    if (geteuid() != 0)
        GTEST_SKIP() << NOT_DUMPABLE;
    const std::string value = "env-secret-to-find 4711";
    Secret secret(value.c_str());
    SecureHost host(TCP);
    std::ifstream file("/proc/" + std::to_string(host.process.Pid()) + "/environ",
                       std::ios::binary);
    ASSERT_TRUE(file) << "no environment to read";
    std::string environment((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    ASSERT_NE(environment.find("PATH="), std::string::npos);
    EXPECT_EQ(environment.find(value), std::string::npos);
    EXPECT_EQ(environment.find("CHAT_SECRET=env"), std::string::npos);
}

TEST(SecureSecret, AnyCharacterWorksInTheEnvironment)
{
    // On Windows the environment is read as UTF-16 and made UTF-8.
    Secret secret("naïve Grüße 秘密");
    SecureHost secureHost(UDP);
    HostProcess client(SecureClient(UDP, secureHost.port));
    client.Write("same secret\n");
    EXPECT_TRUE(secureHost.process.WaitFor("same secret\n", StartupWait()))
        << secureHost.process.Output();
}

TEST(SecureSecret, AClientWithoutOneEndsWithOneLine)
{
    unsetenv("CHAT_SECRET");
    HostProcess client(SecureClient(TCP, FreePort()));
    EXPECT_EQ(client.WaitExit(StartupWait()), 1);
    EXPECT_EQ(client.Output(),
              "Secure mode needs a secret: set CHAT_SECRET, or start the client on a terminal\n");
}

TEST(SecureSecret, OneTooShortInTheEnvironmentEndsEitherEndWithOneLineAndSpendsNoAttempt)
{
    const std::string tooShort = "The secret is too short: at least 8 characters\n";
    {
        Secret one("1");
        HostProcess host(SecureHostCommand(TCP, FreePort()));
        EXPECT_EQ(host.WaitExit(StartupWait()), 1);
        EXPECT_EQ(host.Output(), tooShort);
    }
    std::optional<SecureHost> secureHost;
    {
        Secret secret(SECRET);
        secureHost.emplace(TCP);
    }
    HostProcess& host = secureHost->process;
    {
        // A made code with a digit missing.
        Secret missingOne("482-7730");
        HostProcess client(SecureClient(TCP, secureHost->port));
        client.Write("never sent\n");
        EXPECT_EQ(client.WaitExit(StartupWait()), 1);
        EXPECT_EQ(client.Output(), tooShort);
    }
    // The TCP host counts a failed attempt as it ends; the next client with
    // the secret finds all ten, and nothing was counted.
    Secret secret(SECRET);
    HostProcess client(SecureClient(TCP, secureHost->port));
    client.Write("in\n");
    ASSERT_TRUE(host.WaitFor("\nin\n", StartupWait())) << host.Output();
    EXPECT_EQ(Count(host.Output(), "failed attempt"), 0u) << host.Output();
    EXPECT_EQ(host.Output().find("never sent"), std::string::npos) << host.Output();
}

TEST(SecureSecret, OnATerminalItIsAskedForUnseen)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine repaints the terminal with sequences of its own console; "
                        "Screen.TheSecretIsTypedUnseen reads what its console shows";
    unsetenv("CHAT_SECRET");
    std::uint16_t port = FreePort();
    HostProcess host(SecureHostCommand(TCP, port), HostProcess::Console::Terminal);
    ASSERT_TRUE(host.WaitFor("Secret (Enter for a new one): ", StartupWait())) << host.Output();
    host.Write("  \n");
    ASSERT_TRUE(host.WaitFor("Secret (Enter for a new one): ", ReplyWait())) << host.Output();
    // Too short: the line, then the question again.
    host.Write("unseen-7\n");
    ASSERT_TRUE(host.WaitFor("The secret is too short: at least 8 characters; Enter makes a code",
                             ReplyWait()))
        << host.Output();
    ASSERT_TRUE(host.WaitFor("Secret (Enter for a new one): ", ReplyWait())) << host.Output();
    host.Write("Unseen-Words\n");
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port), StartupWait()))
        << host.Output();

    HostProcess client(SecureClient(TCP, port), HostProcess::Console::Terminal);
    ASSERT_TRUE(client.WaitFor("Secret: ", StartupWait())) << client.Output();
    client.Write("\n");
    ASSERT_TRUE(client.WaitFor("Secret: ", ReplyWait())) << client.Output();
    client.Write("unseen-\n");
    ASSERT_TRUE(
        client.WaitFor("The secret is too short: at least 8 characters\r\nSecret: ", ReplyWait()))
        << client.Output();
    client.Write("unseenwords\n");
    ASSERT_TRUE(client.WaitFor("* Secure chat with " + Loopback(port), StartupWait()))
        << client.Output();
    for (HostProcess* process : {&host, &client}) {
        EXPECT_EQ(process->Output().find("Unseen"), std::string::npos) << process->Output();
        EXPECT_EQ(process->Output().find("unseen"), std::string::npos) << process->Output();
    }
}

// Whether this build, and so the programs it tests, has the address
// sanitizer: gcc says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZED 1
#endif
#endif
#ifndef ADDRESS_SANITIZED
#define ADDRESS_SANITIZED 0
#endif

// How many times text lies in the readable memory of a process of ours;
// where given, holders gets the first address of each mapping it lies in.
std::size_t CopiesInMemory(pid_t pid, const std::string& text,
                           std::vector<unsigned long>* holders = nullptr)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    EXPECT_TRUE(maps && memory) << "no memory to read";
    std::size_t copies = 0;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        char permissions[5] = {};
        // The kernel's own pages (vvar, vsyscall) cannot be read through mem.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3 ||
            permissions[0] != 'r' || line.find("[vvar") != std::string::npos ||
            line.find("[vsyscall]") != std::string::npos)
            continue;
        std::string region(end - start, '\0');
        memory.clear();
        memory.seekg(static_cast<std::streamoff>(start));
        memory.read(region.data(), static_cast<std::streamsize>(region.size()));
        region.resize(static_cast<std::size_t>(memory.gcount()));
        std::size_t here = Count(region, text);
        if (here > 0 && holders)
            holders->push_back(start);
        copies += here;
    }
    return copies;
}

// Whether the mapping of a process of ours that begins at start is left
// out of core dumps: "dd" among its flags in /proc/PID/smaps.
bool LeftOutOfDumps(pid_t pid, unsigned long start)
{
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 &&
            line.find(':') > line.find(' '))
            inside = from == start;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return (line + " ").find(" dd ") != std::string::npos;
    }
    return false;
}

TEST(SecureSecret, ATypedSecretIsKeptOnlyNormalised)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "a Windows process's memory is not read through /proc";
    if (harness::RunsUnderChecker())
        GTEST_SKIP() << "under a checker the memory read is the checker's as well";
    if (geteuid() != 0)
        GTEST_SKIP() << NOT_DUMPABLE;
#if ADDRESS_SANITIZED
    GTEST_SKIP() << "the address sanitizer maps terabytes of shadow and heap to read";
#endif
    unsetenv("CHAT_SECRET");
    std::uint16_t port = FreePort();
    HostProcess host(SecureHostCommand(TCP, port), HostProcess::Console::Terminal);
    ASSERT_TRUE(host.WaitFor("Secret (Enter for a new one): ", StartupWait())) << host.Output();
    // Long enough for the heap, and whatever a buffer keeps of it once
    // emptied: all but its first byte.
    host.Write("correct horse battery staple 9041\n");
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port), StartupWait()))
        << host.Output();
    EXPECT_EQ(CopiesInMemory(host.Pid(), "orrect horse battery staple 9041"), 0u);
    // The one copy for the run, in the library's locked memory, which is
    // left out of any dump.
    std::vector<unsigned long> holders;
    EXPECT_EQ(CopiesInMemory(host.Pid(), "CORRECTHORSEBATTERYSTAPLE9041", &holders), 1u);
    for (unsigned long start : holders)
        EXPECT_TRUE(LeftOutOfDumps(host.Pid(), start)) << std::hex << start;
}

// The independent peer runs on npm packages. Without them a test that needs
// it ends at once, saying what installs them.
bool SecurePeerInstalled()
{
    // npm's record of what it installed, which scripts/install-deps checks too.
    return std::filesystem::exists(std::filesystem::path(CHAT_SECURE_PEER).parent_path() /
                                   "node_modules" / ".package-lock.json");
}
// (The else keeps an if around the macro's use from taking it.)
#define REQUIRE_SECURE_PEER()    \
    if (SecurePeerInstalled()) { \
    } else                       \
        GTEST_FAIL() << "The secure peer's npm packages are missing: run scripts/install-deps"

// The independent peer as "client" or "host", on loopback.
std::vector<std::string> Peer(const char* role, int protocol, std::uint16_t port,
                              const std::vector<std::string>& options = {})
{
    std::vector<std::string> words{"node", CHAT_SECURE_PEER, role, Transport(protocol),
                                   std::to_string(port)};
    words.insert(words.end(), options.begin(), options.end());
    return words;
}

std::vector<std::string> PeerWithSecret(const char* role, int protocol, std::uint16_t port,
                                        std::vector<std::string> options = {})
{
    options.insert(options.end(), {"--secret", SECRET});
    return Peer(role, protocol, port, options);
}

// The peer's own host, listening.
struct PeerHost {
    PeerHost(int protocol, const std::vector<std::string>& options = {})
        : port(FreePort()), process(PeerWithSecret("host", protocol, port, options))
    {
        EXPECT_TRUE(process.WaitFor("# listening " + std::to_string(port) + "\n", StartupWait()))
            << process.Output();
    }
    std::uint16_t port;
    HostProcess process;
};

// The lines of the peer's output that begin with prefix.
std::vector<std::string> PeerLines(const std::string& output, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos)
            break;
        std::string line = output.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

TEST(SecurePeer, ItChatsWithOurHostAndOurClientOverBothTransports)
{
    REQUIRE_SECURE_PEER();
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        {
            SecureHost secureHost(protocol);
            HostProcess& host = secureHost.process;
            HostProcess peer(PeerWithSecret("client", protocol, secureHost.port));
            peer.Write("from the peer, ünïcode\n");
            ASSERT_TRUE(peer.WaitFor("# secure\n", StartupWait())) << peer.Output();
            ASSERT_TRUE(host.WaitFor("* Secure chat with 127.0.0.1:", ReplyWait()))
                << host.Output();
            ASSERT_TRUE(host.WaitFor("from the peer, ünïcode\n", ReplyWait())) << host.Output();
            host.Write("from our host\n");
            EXPECT_TRUE(peer.WaitFor("from our host\n", ReplyWait())) << peer.Output();
        }
        {
            PeerHost peerHost(protocol);
            HostProcess& peer = peerHost.process;
            HostProcess client(SecureClient(protocol, peerHost.port));
            client.Write("from our client\n");
            ASSERT_TRUE(client.WaitFor("* Secure chat with " + Loopback(peerHost.port) + "\n",
                                       StartupWait()))
                << client.Output();
            ASSERT_TRUE(peer.WaitFor("from our client\n", ReplyWait())) << peer.Output();
            peer.Write("from the peer\n");
            EXPECT_TRUE(client.WaitFor("from the peer\n", ReplyWait())) << client.Output();
        }
    }
}

// The acknowledgement and the resent line, each end against the other
// implementation: our host acknowledges the peer's lines, and our client
// sends the line a restarted peer host lost again, where it shows once.
TEST(SecurePeer, LinesAreAcknowledgedAndALineLostAtARestartShowsOnce)
{
    REQUIRE_SECURE_PEER();
    Secret secret(SECRET);
    {
        SecureHost secureHost(UDP);
        HostProcess peer(PeerWithSecret("client", UDP, secureHost.port));
        peer.Write("acknowledged\n");
        ASSERT_TRUE(secureHost.process.WaitFor("acknowledged\n", StartupWait()))
            << secureHost.process.Output();
        EXPECT_TRUE(peer.WaitFor("# acked 1\n", ReplyWait())) << peer.Output();
    }
    std::uint16_t port = FreePort();
    std::optional<HostProcess> first;
    first.emplace(PeerWithSecret("host", UDP, port));
    ASSERT_TRUE(first->WaitFor("# listening " + std::to_string(port) + "\n", StartupWait()))
        << first->Output();
    HostProcess client(SecureClient(UDP, port));
    client.Write("to the first\n");
    ASSERT_TRUE(first->WaitFor("to the first\n", StartupWait())) << first->Output();
    first.reset();
    HostProcess second(PeerWithSecret("host", UDP, port));
    ASSERT_TRUE(second.WaitFor("# listening " + std::to_string(port) + "\n", StartupWait()))
        << second.Output();
    client.Write("to the second\n");
    ASSERT_TRUE(second.WaitFor("to the second\n", StartupWait())) << second.Output();
    client.Write("once more\n");
    ASSERT_TRUE(second.WaitFor("once more\n", ReplyWait())) << second.Output();
    EXPECT_EQ(Count(second.Output(), "to the second\n"), 1u) << second.Output();
    EXPECT_EQ(second.Output().find("# repeat dropped"), std::string::npos) << second.Output();
}

// A client that leaves (the end key) with lines sent waits a while for the
// host's acknowledgement; from a host that never sends one (as 0.4.0's)
// it leaves at once, and says what may not have come.
TEST(SecurePeer, AUdpClientThatLeavesSaysWhatNoAcknowledgementCovered)
{
    REQUIRE_SECURE_PEER();
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine's console, not the program, reads the terminal's keys";
    Secret secret(SECRET);
    for (bool acknowledges : {true, false}) {
        SCOPED_TRACE(acknowledges ? "acknowledged" : "never acknowledged");
        PeerHost peerHost(
            UDP, acknowledges ? std::vector<std::string>{} : std::vector<std::string>{"--no-ack"});
        HostProcess client(SecureClient(UDP, peerHost.port), HostProcess::Console::Terminal);
        ASSERT_TRUE(client.WaitFor("* Secure chat with", StartupWait())) << client.Output();
        client.Write("one\rtwo\r\x04");
        EXPECT_EQ(client.WaitExit(ReplyWait()), 0) << client.Output();
        EXPECT_TRUE(peerHost.process.WaitFor("two\n", ReplyWait())) << peerHost.process.Output();
        const char* said = "Not sent: 2 lines may not have reached the host";
        EXPECT_EQ(client.Output().find(said) != std::string::npos, !acknowledges)
            << client.Output();
    }
}

TEST(SecurePeer, AnM1FromAnEarlierSessionReplayedBehindANewClientsKeepsNobodyOut)
{
    REQUIRE_SECURE_PEER();
    Secret secret(SECRET);
    std::string recorded;
    {
        SecureHost earlierHost(UDP);
        HostProcess earlier(PeerWithSecret("client", UDP, earlierHost.port));
        ASSERT_TRUE(earlier.WaitFor("# secure\n", StartupWait())) << earlier.Output();
        std::smatch m1;
        std::string output = earlier.Output();
        ASSERT_TRUE(std::regex_search(output, m1, std::regex("# m1 ([0-9a-f]{96})\n"))) << output;
        recorded = m1[1];
    }
    // Behind the peer's own M1, and behind our client's.
    {
        SecureHost secureHost(UDP);
        HostProcess& host = secureHost.process;
        HostProcess peer(PeerWithSecret("client", UDP, secureHost.port, {"--replay-m1", recorded}));
        peer.Write("past the replay\n");
        ASSERT_TRUE(peer.WaitFor("# secure\n", StartupWait())) << peer.Output();
        EXPECT_TRUE(host.WaitFor("past the replay\n", ReplyWait())) << host.Output();
    }
    {
        SecureHost secureHost(UDP);
        HostProcess& host = secureHost.process;
        HostProcess client(SecureClient(UDP, secureHost.port));
        HostProcess replayer(Peer("client", UDP, secureHost.port,
                                  {"--replay-m1", recorded, "--replay-only", "--replay-for", "3"}));
        client.Write("ours past the replay\n");
        ASSERT_TRUE(host.WaitFor("ours past the replay\n", StartupWait())) << host.Output();
        EXPECT_TRUE(replayer.WaitFor("# replay sent", StartupWait())) << replayer.Output();
        EXPECT_EQ(client.Output().find("Secure handshake failed"), std::string::npos)
            << client.Output();
    }
}

TEST(SecurePeer, ForgedM2sKeepOurClientOutOnlyWhenThreeNameItsAttempt)
{
    REQUIRE_SECURE_PEER();
    Secret secret(SECRET);
    for (int forged : {2, 3}) {
        SCOPED_TRACE(std::to_string(forged) + " forged");
        PeerHost peerHost(UDP, {"--forge-m2", std::to_string(forged)});
        HostProcess client(SecureClient(UDP, peerHost.port));
        client.Write("typed early\n");
        if (forged < 3) {
            ASSERT_TRUE(client.WaitFor("* Secure chat with " + Loopback(peerHost.port) + "\n",
                                       StartupWait()))
                << client.Output();
            EXPECT_TRUE(peerHost.process.WaitFor("typed early\n", ReplyWait()))
                << peerHost.process.Output();
        } else {
            EXPECT_TRUE(client.WaitFor(
                "Secure handshake failed: wrong secret (or the host's answers were forged)\n",
                StartupWait()))
                << client.Output();
            EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
            EXPECT_EQ(client.Output().find("* Secure chat"), std::string::npos) << client.Output();
        }
    }
}

// Over a stream an M2 can only come from the host, so one that fails ends
// the handshake at once, and nothing typed goes.
TEST(SecurePeer, AForgedM2OverTcpEndsOurClientsHandshakeAsAWrongSecret)
{
    REQUIRE_SECURE_PEER();
    Secret secret(SECRET);
    PeerHost peerHost(TCP, {"--forge-m2", "1"});
    HostProcess client(SecureClient(TCP, peerHost.port));
    client.Write("typed early\n");
    EXPECT_TRUE(client.WaitFor("Secure handshake failed: wrong secret\n", StartupWait()))
        << client.Output();
    EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
    EXPECT_EQ(client.Output().find("* Secure chat"), std::string::npos) << client.Output();
    EXPECT_EQ(peerHost.process.Output().find("typed early"), std::string::npos)
        << peerHost.process.Output();
}

// A sid answered once in a host's run is never answered again: a recorded
// M1 replayed over TCP is refused, costs nothing, and keeps nobody out.
TEST(SecurePeer, AnM1ReplayedOverTcpIsRefusedAndSpendsNothing)
{
    REQUIRE_SECURE_PEER();
    Secret secret(SECRET);
    SecureHost secureHost(TCP);
    HostProcess& host = secureHost.process;
    std::string recorded;
    {
        HostProcess earlier(PeerWithSecret("client", TCP, secureHost.port));
        earlier.Write("the first chat\n");
        ASSERT_TRUE(earlier.WaitFor("# secure", StartupWait())) << earlier.Output();
        ASSERT_TRUE(host.WaitFor("the first chat\n", ReplyWait())) << host.Output();
        std::smatch m1;
        std::string output = earlier.Output();
        ASSERT_TRUE(std::regex_search(output, m1, std::regex("# m1 ([0-9a-f]{96})\n"))) << output;
        recorded = m1[1];
        earlier.CloseInput();
        EXPECT_EQ(earlier.WaitExit(StartupWait()), 0) << earlier.Output();
        ASSERT_TRUE(host.WaitFor("Remote has disconnected", ReplyWait())) << host.Output();
    }
    HostProcess replayer(
        Peer("client", TCP, secureHost.port, {"--replay-m1", recorded, "--replay-only"}));
    EXPECT_TRUE(replayer.WaitFor("# replay answer refused version\n", StartupWait()))
        << replayer.Output();
    ASSERT_TRUE(host.WaitFor(NOT_SECURE, ReplyWait())) << host.Output();
    HostProcess client(SecureClient(TCP, secureHost.port));
    client.Write("past the replay\n");
    ASSERT_TRUE(host.WaitFor("past the replay\n", StartupWait())) << host.Output();
    EXPECT_EQ(host.Output().find("failed attempt"), std::string::npos) << host.Output();
}

// Strangers who open a connection again the moment the host closes it,
// one, or a hundred at once (far more than the places and what a short
// backlog held), silent or each refused as the first version: the client
// gets in, nothing is spent, and the host's screen shows a few lines a
// second. Under Wine too a hundred: once the host took only one newcomer
// while a place was free, Wine's host took some nine a second and the test
// used twenty; it now takes every one waiting at once.
TEST(SecurePeer, ConnectionsOpenedAgainAtOnceKeepNobodyOut)
{
    REQUIRE_SECURE_PEER();
    Secret secret(SECRET);
    const std::string many = "100";
    struct Case {
        const char* name;
        std::vector<std::string> flood;
    };
    for (const Case& c :
         {Case{"one silent", {"--silent", "1"}}, Case{"many silent", {"--silent", many}},
          Case{"many of the first version", {"--silent", many, "--v1-first"}}}) {
        SCOPED_TRACE(c.name);
        SecureHost secureHost(TCP);
        HostProcess& host = secureHost.process;
        // From an address of their own: the host cannot tell a client from
        // strangers on the same address (docs/secure-protocol.md, section 4).
        std::vector<std::string> options = c.flood;
        options.insert(options.end(), {"--bind", "127.0.0.2", "--timeout", "25"});
        HostProcess strangers(Peer("client", TCP, secureHost.port, options));
        ASSERT_TRUE(host.WaitFor("* Client 127.0.0.2:", StartupWait())) << host.Output();
        // A second of it first, so that the client comes into the thick of it.
        host.ReadFor(Millis(1000));
        HostProcess client(SecureClient(TCP, secureHost.port));
        client.Write("past the strangers\n");
        ASSERT_TRUE(host.WaitFor("past the strangers\n", StartupWait()))
            << client.Output() << host.Output();
        EXPECT_EQ(client.Output().find("Secure handshake failed"), std::string::npos)
            << client.Output();
        EXPECT_EQ(host.Output().find("failed attempt"), std::string::npos) << host.Output();
        // Three lines of a kind a second at most, and their sums.
        EXPECT_LT(Count(host.Output(), "\n"), 60u) << host.Output();
    }
}

// What the stranger did: spend the secret with ten live wrong
// guesses while a chat goes on, then send the client one "no such chat" as
// if from its host. The side handshake gets no answer; the client says so
// once, and the chat goes on, with no new handshake for a minute.
TEST(SecurePeer, ASpoofedNoSuchChatOnceTheSecretIsSpentEndsNoChat)
{
    REQUIRE_SECURE_PEER();
    REQUIRE_SPOOFING();
    Secret secret(SECRET);
    SecureHost secureHost(UDP);
    HostProcess& host = secureHost.process;
    HostProcess client(SecureClient(UDP, secureHost.port));
    client.Write("before\n");
    ASSERT_TRUE(host.WaitFor("before\n", StartupWait())) << host.Output();
    std::uint16_t clientPort = ClientPortShown(host);
    ASSERT_NE(clientPort, 0) << host.Output();
    HostProcess spender(Peer("client", UDP, secureHost.port, {"--spend", "12"}));
    EXPECT_EQ(spender.WaitExit(StartupWait() + 11 * HANDSHAKE_LIMIT), 0) << spender.Output();
    ASSERT_TRUE(host.WaitFor("this secret is spent", ReplyWait())) << host.Output();

    SpoofHost(secureHost.port, clientPort, "\x26", 1);
    ASSERT_TRUE(client.WaitFor("* The host does not know this chat; starting again\n", ReplyWait()))
        << client.Output();
    client.Write("during\n");
    ASSERT_TRUE(host.WaitFor("during\n", ReplyWait())) << host.Output();
    ASSERT_TRUE(
        client.WaitFor("* The new handshake failed: no answer", ReplyWait() + HANDSHAKE_LIMIT))
        << client.Output();
    SpoofHost(secureHost.port, clientPort, "\x26", 10);
    client.Write("after\n");
    ASSERT_TRUE(host.WaitFor("after\n", ReplyWait())) << host.Output();
    host.Write("to the client\n");
    EXPECT_TRUE(client.WaitFor("to the client\n", ReplyWait())) << client.Output();
    EXPECT_EQ(Count(client.Output(), "does not know this chat"), 1u) << client.Output();
    EXPECT_EQ(client.Output().find("Secure handshake failed"), std::string::npos)
        << client.Output();
}

// A thousand strangers from another address, each silent or sending one
// byte and then nothing, each opened again the moment the host ends it:
// a client from an address of its own gets in, nothing is spent, and a
// silent stranger the host drops is told refusal 3 before its end. The
// time the client took shows, for docs/performance.md. Under Wine too a
// thousand: the host takes every newcomer waiting at once, so Wine's
// listener, which kept the older flood test to twenty, is no limit here
// (the Wine host drops some thousand strangers a second, and its backlog
// is deeper than asked: tests/probes/ListenBacklogProbe.cpp). Under a
// checker a hundred, as the host runs many times slower.
TEST(SecureTcpHost, AThousandStrangersFromAnotherAddressKeepNoClientOut)
{
    using harness::Strangers;
    Secret secret(SECRET);
    const int many = harness::RunsUnderChecker() ? 100 : 1000;
    for (Strangers::Kind kind : {Strangers::Kind::Silent, Strangers::Kind::OneByte}) {
        const char* name = kind == Strangers::Kind::Silent ? "silent" : "one byte each";
        SCOPED_TRACE(name);
        SecureHost secureHost(TCP);
        HostProcess& host = secureHost.process;
        Strangers strangers(secureHost.port, many, kind, Millis(120000));
        for (int i = 0; i < 200 && strangers.Opened() < many; ++i)
            host.ReadFor(Millis(50));
        ASSERT_GE(strangers.Opened(), many) << host.Output();
        // A second of it first, so that the client comes into the thick of it.
        host.ReadFor(Millis(1000));
        const int bareBefore = strangers.Bare();
        const auto start = std::chrono::steady_clock::now();
        HostProcess client(SecureClient(TCP, secureHost.port));
        ASSERT_TRUE(client.WaitFor("* Secure chat with ", StartupWait()))
            << client.Output() << host.Output();
        const auto took =
            std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
        std::printf(
            "[ figure   ] the client got in after %lld ms among %d strangers, %s (%d "
            "connections made, %d told refusal 3)\n",
            static_cast<long long>(took.count()), many, name, strangers.Opened(),
            strangers.Refused());
        client.Write("past the strangers\n");
        EXPECT_TRUE(host.WaitFor("past the strangers\n", ReplyWait())) << host.Output();
        strangers.Stop();
        EXPECT_EQ(host.Output().find("failed attempt"), std::string::npos) << host.Output();
        // Every newcomer went through the secure host, none to a plain accept.
        EXPECT_EQ(host.Output().find("Refused a second client"), std::string::npos)
            << host.Output();
        EXPECT_GT(strangers.Refused(), 0);
        // A silent connection has nothing unread at the host, so its end
        // follows the refusal, never a reset.
        if (kind == Strangers::Kind::Silent) {
            EXPECT_EQ(bareBefore, 0);
        }
    }
}

TEST(SecurePeer, TenWrongSecretsSpendItAndAChatInProgressGoesOn)
{
    REQUIRE_SECURE_PEER();
    Secret secret(SECRET);
    struct Case {
        int protocol;
        const char* eleventh;
    };
    for (const Case& c :
         {Case{UDP, "# attempt 11: no answer"}, Case{TCP, "# attempt 11: refused spent"}}) {
        SCOPED_TRACE(Transport(c.protocol));
        SecureHost secureHost(c.protocol);
        HostProcess& host = secureHost.process;
        // A TCP host is busy while it chats, so there the chat comes after.
        std::optional<HostProcess> client;
        if (c.protocol == UDP) {
            client.emplace(SecureClient(UDP, secureHost.port));
            client->Write("in first\n");
            ASSERT_TRUE(host.WaitFor("in first\n", StartupWait())) << host.Output();
        }
        HostProcess spender(Peer("client", c.protocol, secureHost.port, {"--spend", "12"}));
        EXPECT_EQ(spender.WaitExit(StartupWait() + 11 * HANDSHAKE_LIMIT), 0) << spender.Output();
        std::vector<std::string> expected;
        for (int i = 1; i <= 10; ++i)
            expected.push_back("# attempt " + std::to_string(i) + ": wrong-secret");
        expected.push_back(c.eleventh);
        EXPECT_EQ(PeerLines(spender.Output(), "# attempt "), expected) << spender.Output();
        ASSERT_TRUE(host.WaitFor(
            "* 10 failed attempts: this secret is spent. Start the host again with a new one.\n",
            ReplyWait() + HANDSHAKE_LIMIT))
            << host.Output();
        EXPECT_EQ(Count(host.Output(), " of 10)\n"), 10u) << host.Output();
        if (client) {
            host.Write("still here\n");
            EXPECT_TRUE(client->WaitFor("still here\n", ReplyWait())) << client->Output();
        } else {
            HostProcess late(SecureClient(TCP, secureHost.port));
            EXPECT_TRUE(late.WaitFor(
                "Secure handshake failed: the host takes no more attempts with this secret\n",
                StartupWait()))
                << late.Output();
        }
    }
}

TEST(SecurePeer, M1sFromAnotherAddressWithoutTheCookieSpendNothing)
{
    REQUIRE_SECURE_PEER();
    Secret secret(SECRET);
    SecureHost secureHost(UDP);
    HostProcess& host = secureHost.process;
    HostProcess stranger(Peer("client", UDP, secureHost.port,
                              {"--bind", "127.0.0.2", "--spend", "12", "--ignore-cookie"}));
    EXPECT_EQ(stranger.WaitExit(StartupWait() + 12 * HANDSHAKE_LIMIT), 0) << stranger.Output();
    EXPECT_EQ(PeerLines(stranger.Output(), "# attempt ").size(), 12u) << stranger.Output();
    EXPECT_EQ(Count(stranger.Output(), ": cookie\n"), 12u) << stranger.Output();
    HostProcess client(SecureClient(UDP, secureHost.port));
    client.Write("nothing spent\n");
    ASSERT_TRUE(host.WaitFor("nothing spent\n", StartupWait())) << host.Output();
    EXPECT_EQ(host.Output().find("failed attempt"), std::string::npos) << host.Output();
}

}  // namespace
