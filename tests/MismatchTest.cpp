// A plain end meeting a secure one names the mismatch, at the end that can
// tell, and shows none of the other's bytes as chat text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Chats.h"
#include "HostProcess.h"
#include "Loopback.h"

namespace {

using harness::ClientCommand;
using harness::FreePort;
using harness::HostCommand;
using harness::HostProcess;
using harness::Nul;
using harness::ReplyWait;
using harness::StartupWait;
using harness::TcpListener;
using harness::TcpPeer;
using harness::UdpChat;

// A program started with CHAT_SECRET set for it alone.
std::vector<std::string> WithSecret(std::vector<std::string> command)
{
    command.insert(command.begin(), {"env", "CHAT_SECRET=4821-7730"});
    return command;
}

TEST_F(UdpChat, APlainHostPointsASecureClientToSecureAndKeepsItsPeer)
{
    ASSERT_TRUE(peer.SendTo(port, Nul("plain peer")));
    ASSERT_TRUE(host.WaitFor("plain peer\n", ReplyWait())) << host.Output();
    HostProcess secure(
        WithSecret(ClientCommand({"--udp", "--secure", "127.0.0.1", std::to_string(port)})));
    ASSERT_TRUE(
        host.WaitFor(" wants a secure chat: start chat-server with --secure\n", StartupWait()))
        << host.Output();
    secure.Kill();
    // Nothing of its hello showed, and the plain peer still gets the replies.
    EXPECT_EQ(host.Output().find('^'), std::string::npos) << host.Output();
    EXPECT_EQ(host.Output().find("\\x"), std::string::npos) << host.Output();
    host.Write("still yours\n");
    EXPECT_EQ(peer.Receive(ReplyWait()).value_or(""), Nul("still yours"));
}

// Whether the client speaks first or stays silent until the host gives its
// newcomer up.
TEST(Mismatch, APlainClientIsToldThatTheTcpHostUsesASecret)
{
    for (bool speaks : {true, false}) {
        SCOPED_TRACE(speaks ? "speaks" : "silent");
        std::uint16_t port = FreePort();
        std::vector<std::string> words = HostCommand();
        words.insert(words.end(), {"--tcp", "--port", std::to_string(port), "--secure"});
        HostProcess secureHost(WithSecret(words));
        ASSERT_TRUE(
            secureHost.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
            << secureHost.Output();
        HostProcess client(ClientCommand({"--tcp", "127.0.0.1", std::to_string(port)}));
        ASSERT_TRUE(client.WaitFor("* Connected", StartupWait())) << client.Output();
        if (speaks)
            client.Write("hello\n");
        ASSERT_TRUE(client.WaitFor("The host uses a secret: start chat-client with --secure\n",
                                   StartupWait()))
            << client.Output();
        EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
    }
}

// A secure client and a plain TCP host: the host's text, or its silence.
TEST(Mismatch, ASecureClientIsToldThatTheTcpHostUsesNoSecret)
{
    const std::vector<std::string> secure = {"--tcp", "--secure", "127.0.0.1"};
    {
        harness::TcpHost plain;
        std::vector<std::string> arguments = secure;
        arguments.push_back(std::to_string(plain.port));
        HostProcess client(WithSecret(ClientCommand(arguments)));
        ASSERT_TRUE(plain.host.WaitFor(" connected\n", StartupWait())) << plain.host.Output();
        plain.host.Write("hello\n");
        EXPECT_TRUE(client.WaitFor("Secure handshake failed: the host does not use a secret\n",
                                   StartupWait()))
            << client.Output();
        EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
    }
    std::uint16_t port = FreePort();
    TcpListener silent(port);
    std::vector<std::string> arguments = secure;
    arguments.push_back(std::to_string(port));
    HostProcess client(WithSecret(ClientCommand(arguments)));
    TcpPeer host;
    ASSERT_TRUE(silent.Accept(host, StartupWait()));
    EXPECT_TRUE(
        client.WaitFor("Secure handshake failed: no answer in 10 s (the host does not use "
                       "a secret, or is too busy)\n",
                       StartupWait() + std::chrono::seconds(10)))
        << client.Output();
    EXPECT_EQ(client.WaitExit(ReplyWait()), 1);
}

// Only the refusal followed by the end of the stream names the mismatch:
// bytes that merely begin like it are the chat's, and a bare close is the
// host's normal end.
TEST(Mismatch, OnlyARefusalAndTheEndNameIt)
{
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::vector<std::string> sent;  // each alone, the last followed by the close
        std::string shown;              // what the client shows after it connected
        int status;
    } cases[] = {
        {"the refusal",
         {"\0\1\3"s},
         "The host uses a secret: start chat-client with --secure\n",
         1},
        {"the refusal cut",
         {"\0"s, "\1"s, "\3"s},
         "The host uses a secret: start chat-client with --secure\n",
         1},
        {"an empty message, then text", {"\0"s, "hi\0"s}, "\nhi\n", 0},
        {"the refusal, then text", {"\0\1\3more\0"s}, "\n^A^Cmore\n", 0},
        {"a bare close", {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint16_t port = FreePort();
        TcpListener listener(port);
        HostProcess client(ClientCommand({"--tcp", "127.0.0.1", std::to_string(port)}));
        TcpPeer host;
        ASSERT_TRUE(listener.Accept(host, StartupWait()));
        ASSERT_TRUE(client.WaitFor("* Connected to 127.0.0.1:" + std::to_string(port) + "\n",
                                   StartupWait()))
            << client.Output();
        for (const std::string& bytes : c.sent) {
            ASSERT_TRUE(host.Send(bytes));
            client.ReadFor(harness::Millis(50));
        }
        host.Close();
        EXPECT_EQ(client.WaitExit(StartupWait()), c.status) << client.Output();
        std::string after = client.Output().substr(client.Output().find('\n') + 1);
        if (c.status == 0)
            after =
                after.substr(0, after.rfind("General network error: Remote has disconnected\n"));
        EXPECT_EQ(after, c.shown) << client.Output();
    }
}

}  // namespace
