// Secure mode end to end: our host and our client with each other, and
// each with an independent peer (tests/secure-peer, on noise-handshake and
// libsodium), and against peers that have no secret or misbehave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"

namespace {

using harness::ClientCommand;
using harness::FreePort;
using harness::HostCommand;
using harness::HostProcess;
using harness::Millis;
using harness::Nul;
using harness::ProgramPath;
using harness::ReplyWait;
using harness::RunsUnderWine;
using harness::StartupWait;
using harness::TCP;
using harness::TcpPeer;
using harness::TemporaryFolder;
using harness::UDP;
using harness::UdpPeer;

const char* const SECRET = "tq4vz-8mkp1-r2cxa-6w9fh";
const std::string REFUSED_SECRET = ": wrong secret, or not a secure client\n";
const std::string CLOSED_FAILURE =
    "Secure handshake failed: wrong secret, or the host does not use one\n";
const std::string SILENT_FAILURE =
    "Secure handshake failed: no answer (wrong secret, or the host does not use one)\n";
const std::string DROPPED_ONE = "* Dropped 1 messages that failed authentication\n";
// The handshake's limit, and room for a slow start around it.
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

// The independent peer as a client of ours, started once our host is ready.
std::vector<std::string> Peer(const char* role, int protocol, std::uint16_t port,
                              const std::vector<std::string>& options);

struct HostWithPeer {
    explicit HostWithPeer(int protocol)
        : secureHost(protocol), peer(Peer("client", protocol, secureHost.port, {}))
    {
    }
    SecureHost secureHost;
    HostProcess peer;
};

std::vector<std::string> SecureClient(int protocol, std::uint16_t port)
{
    return ClientCommand(
        {protocol == UDP ? "--udp" : "--tcp", "--secure", "127.0.0.1", std::to_string(port)});
}

// The independent peer, as "client" or "host".
std::vector<std::string> Peer(const char* role, int protocol, std::uint16_t port,
                              const std::vector<std::string>& options = {})
{
    std::vector<std::string> words{"node", CHAT_SECURE_PEER, role, Transport(protocol),
                                   std::to_string(port)};
    words.insert(words.end(), options.begin(), options.end());
    return words;
}

// A peer host, listening.
void StartPeerHost(HostProcess& peer, std::uint16_t port)
{
    ASSERT_TRUE(peer.WaitFor("# listening " + std::to_string(port) + "\n", StartupWait()))
        << peer.Output();
}

std::string Hex(const std::string& bytes)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 15];
    }
    return hex;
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

TEST(SecureChat, TheIndependentPeerTalksToOurHost)
{
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        HostWithPeer chat(protocol);
        HostProcess& host = chat.secureHost.process;
        HostProcess& peer = chat.peer;
        peer.Write("from the peer, ünïcode\n");
        ASSERT_TRUE(peer.WaitFor("# secure\n", StartupWait())) << peer.Output();
        ASSERT_TRUE(host.WaitFor("from the peer, ünïcode\n", ReplyWait())) << host.Output();
        host.Write("from our host\n");
        EXPECT_TRUE(peer.WaitFor("from our host\n", ReplyWait())) << peer.Output();
    }
}

TEST(SecureChat, OurClientTalksToTheIndependentPeer)
{
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        std::uint16_t port = FreePort();
        HostProcess peer(Peer("host", protocol, port));
        StartPeerHost(peer, port);
        HostProcess client(SecureClient(protocol, port));
        client.Write("from our client\n");
        ASSERT_TRUE(client.WaitFor("* Secure chat with " + Loopback(port) + "\n", StartupWait()))
            << client.Output();
        ASSERT_TRUE(peer.WaitFor("# secure\nfrom our client\n", ReplyWait())) << peer.Output();
        peer.Write("from the peer\n");
        EXPECT_TRUE(client.WaitFor("from the peer\n", ReplyWait())) << client.Output();
    }
}

TEST(SecureChat, OurClientSendsMessageOneAgainUntilAnswered)
{
    Secret secret(SECRET);
    std::uint16_t port = FreePort();
    // The peer leaves the first message 1 unanswered, as a lost datagram.
    HostProcess peer(Peer("host", UDP, port, {"--ignore-m1", "2"}));
    StartPeerHost(peer, port);
    HostProcess client(SecureClient(UDP, port));
    EXPECT_TRUE(
        client.WaitFor("* Secure chat with " + Loopback(port) + "\n", StartupWait() + Millis(3000)))
        << client.Output();
    EXPECT_TRUE(peer.WaitFor("# secure\n", ReplyWait())) << peer.Output();
}

TEST(SecureChat, AWrongSecretIsRefusedAndTheClientSaysWhy)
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
        Secret other("not the same secret");
        HostProcess client(SecureClient(protocol, port));
        std::string failure = protocol == UDP ? SILENT_FAILURE : CLOSED_FAILURE;
        ASSERT_TRUE(client.WaitFor(failure, StartupWait() + HANDSHAKE_LIMIT)) << client.Output();
        EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
        EXPECT_EQ(client.Output().find("* Secure chat"), std::string::npos);
        ASSERT_TRUE(host.WaitFor(REFUSED_SECRET, ReplyWait())) << host.Output();
        // Over UDP each of the client's ten tries was refused, and said once.
        EXPECT_EQ(Count(host.Output(), "* Refused"), 1u) << host.Output();
        EXPECT_EQ(host.Output().find("* Secure chat"), std::string::npos) << host.Output();
    }
}

TEST(SecureChat, PlainPeersAreRefusedAndNothingTheySendShows)
{
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        SecureHost secureHost(protocol);
        HostProcess& host = secureHost.process;
        std::uint16_t port = secureHost.port;
        // netcat's lines, then our client without --secure.
        if (protocol == UDP) {
            UdpPeer netcat;
            ASSERT_TRUE(netcat.SendTo(port, "netcat line\n"));
            ASSERT_TRUE(netcat.SendTo(port, "netcat again\n"));
            ASSERT_TRUE(
                host.WaitFor("* Refused " + Loopback(netcat.Port()) + REFUSED_SECRET, ReplyWait()))
                << host.Output();
            EXPECT_FALSE(netcat.Receive(Millis(300)));
        } else {
            TcpPeer netcat;
            ASSERT_TRUE(netcat.Connect(port, ReplyWait()));
            ASSERT_TRUE(netcat.Send("netcat line\n"));
            ASSERT_TRUE(host.WaitFor(REFUSED_SECRET, ReplyWait())) << host.Output();
            EXPECT_TRUE(netcat.Closed(ReplyWait()));
        }
        HostProcess plain(ClientCommand(
            {protocol == UDP ? "--udp" : "--tcp", "127.0.0.1", std::to_string(port)}));
        plain.Write("plain client line\n");
        ASSERT_TRUE(host.WaitFor(REFUSED_SECRET, ReplyWait())) << host.Output();
        if (protocol == TCP) {
            EXPECT_TRUE(plain.WaitExit(ReplyWait()));
        }
        host.ReadFor(Millis(300));
        EXPECT_EQ(Count(host.Output(), "* Refused"), 2u) << host.Output();
        for (const char* text : {"netcat", "plain client line"})
            EXPECT_EQ(host.Output().find(text), std::string::npos) << host.Output();
        // The host goes on: a secure client gets in.
        HostProcess peer(Peer("client", protocol, port));
        peer.Write("after them\n");
        EXPECT_TRUE(host.WaitFor("after them\n", StartupWait())) << host.Output();
    }
}

TEST(SecureChat, AFloodOfRefusalsIsSummedUp)
{
    Secret secret(SECRET);
    SecureHost secureHost(UDP);
    HostProcess& host = secureHost.process;
    std::vector<std::unique_ptr<UdpPeer>> strangers;
    for (int i = 0; i < 8; ++i) {
        strangers.push_back(std::make_unique<UdpPeer>());
        ASSERT_TRUE(strangers.back()->SendTo(secureHost.port, "plain line\n"));
    }
    ASSERT_TRUE(host.WaitFor("* Refused 5 more senders in the last second\n", ReplyWait()))
        << host.Output();
    EXPECT_EQ(Count(host.Output(), REFUSED_SECRET), 3u) << host.Output();
}

TEST(SecureChat, ASilentConnectionIsRefusedAfterTenSeconds)
{
    Secret secret(SECRET);
    SecureHost secureHost(TCP);
    HostProcess& host = secureHost.process;
    std::uint16_t port = secureHost.port;
    TcpPeer silent;
    ASSERT_TRUE(silent.Connect(port, ReplyWait()));
    ASSERT_TRUE(host.WaitFor("* Client 127.0.0.1:", ReplyWait())) << host.Output();
    EXPECT_EQ(host.ReadFor(Millis(8000)).find("Refused"), std::string::npos)
        << "refused before its time";
    ASSERT_TRUE(host.WaitFor(": no handshake in 10 s\n", Millis(4000))) << host.Output();
    EXPECT_TRUE(silent.Closed(ReplyWait()));
    HostProcess peer(Peer("client", TCP, port));
    peer.Write("next one\n");
    EXPECT_TRUE(host.WaitFor("next one\n", StartupWait())) << host.Output();
}

TEST(SecureChat, AFlippedByteIsDroppedAndAStreamEnds)
{
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        HostWithPeer chat(protocol);
        HostProcess& host = chat.secureHost.process;
        HostProcess& peer = chat.peer;
        std::uint16_t port = chat.secureHost.port;
        peer.Write("one\n/flip two\nthree\n");
        ASSERT_TRUE(host.WaitFor("one\n" + DROPPED_ONE, StartupWait())) << host.Output();
        if (protocol == UDP) {
            EXPECT_TRUE(host.WaitFor("three\n", ReplyWait())) << host.Output();
        } else {
            // A stream cannot find its next frame: the connection ends, and
            // the next client is taken.
            EXPECT_TRUE(peer.WaitFor("# closed\n", ReplyWait())) << peer.Output();
            HostProcess next(Peer("client", protocol, port));
            next.Write("four\n");
            EXPECT_TRUE(host.WaitFor("four\n", StartupWait())) << host.Output();
        }
        EXPECT_EQ(host.Output().find("two"), std::string::npos) << host.Output();
    }
}

TEST(SecureChat, OurClientDropsAFlippedByte)
{
    Secret secret(SECRET);
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        std::uint16_t port = FreePort();
        HostProcess peer(Peer("host", protocol, port));
        StartPeerHost(peer, port);
        HostProcess client(SecureClient(protocol, port));
        client.Write("hello\n");
        ASSERT_TRUE(peer.WaitFor("# secure\n", StartupWait())) << peer.Output();
        peer.Write("/flip bad\ngood\n");
        ASSERT_TRUE(client.WaitFor(DROPPED_ONE, ReplyWait())) << client.Output();
        if (protocol == UDP)
            EXPECT_TRUE(client.WaitFor("good\n", ReplyWait())) << client.Output();
        else
            EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
        EXPECT_EQ(client.Output().find("bad"), std::string::npos) << client.Output();
    }
}

TEST(SecureChat, ReplaysChangeNothing)
{
    Secret secret(SECRET);
    HostWithPeer chat(UDP);
    HostProcess& host = chat.secureHost.process;
    HostProcess& peer = chat.peer;
    peer.Write("once\n");
    ASSERT_TRUE(host.WaitFor("once\n", StartupWait())) << host.Output();
    // The same datagram again is shown no more; message 1 again gets the
    // same answer, and the chat goes on in the same session.
    peer.Write("/replay\n/replay-m1\n");
    ASSERT_TRUE(host.WaitFor(DROPPED_ONE, ReplyWait())) << host.Output();
    EXPECT_TRUE(peer.WaitFor("# m2 same\n", ReplyWait())) << peer.Output();
    peer.Write("after\n");
    ASSERT_TRUE(host.WaitFor("after\n", ReplyWait())) << host.Output();
    host.Write("back\n");
    EXPECT_TRUE(peer.WaitFor("back\n", ReplyWait())) << peer.Output();
    EXPECT_EQ(Count(host.Output(), "once\n"), 1u) << host.Output();
    EXPECT_EQ(Count(host.Output(), "* Secure chat with"), 1u) << host.Output();
}

TEST(SecureChat, StrangersCannotTakeTheHostsReplies)
{
    Secret secret(SECRET);
    HostWithPeer chat(UDP);
    HostProcess& host = chat.secureHost.process;
    HostProcess& peer = chat.peer;
    std::uint16_t port = chat.secureHost.port;
    peer.Write("the peer\n");
    ASSERT_TRUE(host.WaitFor("the peer\n", StartupWait())) << host.Output();

    // A stranger's line, a forged message 1 and a forged chat message.
    UdpPeer stranger;
    ASSERT_TRUE(stranger.SendTo(port, "take over\n"));
    ASSERT_TRUE(stranger.SendTo(port, std::string(1, '\1') + std::string(48, 'x')));
    ASSERT_TRUE(stranger.SendTo(port, std::string(1, '\3') + std::string(40, 'y')));
    ASSERT_TRUE(
        host.WaitFor("* Refused " + Loopback(stranger.Port()) + REFUSED_SECRET, ReplyWait()))
        << host.Output();
    ASSERT_TRUE(host.WaitFor(DROPPED_ONE, ReplyWait())) << host.Output();
    // And a client with another secret.
    {
        Secret other("another secret");
        HostProcess wrong(Peer("client", UDP, port));
        ASSERT_TRUE(host.WaitFor(REFUSED_SECRET, StartupWait())) << host.Output();
    }
    host.Write("still yours\n");
    EXPECT_TRUE(peer.WaitFor("still yours\n", ReplyWait())) << peer.Output();
    EXPECT_FALSE(stranger.Receive(Millis(300)));
    EXPECT_EQ(host.Output().find("take over"), std::string::npos) << host.Output();

    // A client that starts again, from a new port, gets in by the secret.
    HostProcess again(Peer("client", UDP, port));
    again.Write("back again\n");
    ASSERT_TRUE(host.WaitFor("back again\n", StartupWait())) << host.Output();
    EXPECT_EQ(Count(host.Output(), "* Secure chat with"), 2u) << host.Output();
    host.Write("to the new one\n");
    EXPECT_TRUE(again.WaitFor("to the new one\n", ReplyWait())) << again.Output();
}

TEST(SecureChat, TheWireCarriesNothingOfTheTextAndNoLineTwice)
{
    Secret secret(SECRET);
    const std::string line = "the same line, typed twice";
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Transport(protocol));
        std::uint16_t port = FreePort();
        HostProcess peer(Peer("host", protocol, port, {"--wire"}));
        StartPeerHost(peer, port);
        HostProcess client(SecureClient(protocol, port));
        client.Write(line + "\n" + line + "\n");
        ASSERT_TRUE(peer.WaitFor(line + "\n", StartupWait())) << peer.Output();
        ASSERT_TRUE(peer.WaitFor(line + "\n", ReplyWait())) << peer.Output();
        std::vector<std::string> wire;
        std::string output = peer.Output();
        std::regex wireLine("# wire ([0-9a-f]+)\n");
        for (auto it = std::sregex_iterator(output.begin(), output.end(), wireLine);
             it != std::sregex_iterator(); ++it)
            wire.push_back((*it)[1]);
        // The confirmation, then the two messages.
        ASSERT_EQ(wire.size(), 3u) << output;
        EXPECT_NE(wire[1], wire[2]);
        for (const std::string& bytes : wire) {
            EXPECT_EQ(bytes.find(Hex("same line")), std::string::npos) << bytes;
            EXPECT_EQ(bytes.find(Hex("typed")), std::string::npos) << bytes;
        }
    }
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
    std::regex shown(
        "New secret \\(shown only this once\\): ([0-9A-Z]{5}-[0-9A-Z]{5}-[0-9A-Z]{5}-"
        "[0-9A-Z]{5})\n");
    ASSERT_TRUE(std::regex_search(output, match, shown)) << output;
    std::string loose;
    for (char c : match[1].str())
        if (c != '-')
            loose += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Secret secret(loose.c_str());
    HostProcess peer(Peer("client", TCP, port));
    peer.Write("typed loosely\n");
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

TEST(SecureSecret, AnyCharacterWorksInTheEnvironment)
{
    // On Windows the environment is read as UTF-16 and made UTF-8, as the
    // independent peer takes it.
    Secret secret("naïve Grüße 秘密");
    HostWithPeer chat(UDP);
    HostProcess& host = chat.secureHost.process;
    HostProcess& peer = chat.peer;
    peer.Write("same secret\n");
    EXPECT_TRUE(host.WaitFor("same secret\n", StartupWait())) << host.Output();
}

TEST(SecureSecret, TheEnvironmentHoldsItNoLongerOnceRead)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "the process's environment is read through /proc, which Wine's "
                        "programs do not have as Windows processes";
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

TEST(SecureSecret, AClientWithoutOneEndsWithOneLine)
{
    unsetenv("CHAT_SECRET");
    HostProcess client(SecureClient(TCP, FreePort()));
    EXPECT_EQ(client.WaitExit(StartupWait()), 1);
    EXPECT_EQ(client.Output(),
              "Secure mode needs a secret: set CHAT_SECRET, or start the client on a terminal\n");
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
    host.Write("Unseen-Words\n");
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port), StartupWait()))
        << host.Output();

    HostProcess client(SecureClient(TCP, port), HostProcess::Console::Terminal);
    ASSERT_TRUE(client.WaitFor("Secret: ", StartupWait())) << client.Output();
    client.Write("\n");
    ASSERT_TRUE(client.WaitFor("Secret: ", ReplyWait())) << client.Output();
    client.Write("unseenwords\n");
    ASSERT_TRUE(client.WaitFor("* Secure chat with " + Loopback(port), StartupWait()))
        << client.Output();
    for (HostProcess* process : {&host, &client}) {
        EXPECT_EQ(process->Output().find("Unseen"), std::string::npos) << process->Output();
        EXPECT_EQ(process->Output().find("unseen"), std::string::npos) << process->Output();
    }
}

}  // namespace
