// A peer that speaks text lines, as netcat does, gets lines back: once it
// has sent "text\n", what is typed goes to it ended by "\n", not NUL. A
// peer that sends chat messages gets NULs, as ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Chats.h"
#include "HostProcess.h"
#include "Loopback.h"

namespace {

using harness::ClientCommand;
using harness::FreePort;
using harness::HostProcess;
using harness::Nul;
using harness::ReplyWait;
using harness::TcpChat;
using harness::TcpListener;
using harness::TcpPeer;
using harness::UdpChat;
using harness::UdpPeer;

std::string Arrived(UdpPeer& peer)
{
    return peer.Receive(ReplyWait()).value_or("(nothing)");
}

TEST_F(TcpChat, AClientThatSpeaksLinesGetsLinesBack)
{
    TcpPeer nc;
    ASSERT_TRUE(nc.Connect(port, ReplyWait()));
    ASSERT_TRUE(nc.Send("hi from nc\n"));
    ASSERT_TRUE(host.WaitFor("hi from nc\n", ReplyWait())) << host.Unmatched();
    host.Write("first line\nsecond line\n");
    EXPECT_EQ(nc.Receive(23, ReplyWait()), "first line\nsecond line\n");
}

// Once a NUL has come on a connection its sender speaks messages, also
// when a later read ends with "\n": its lines may be cut after their "\n"
// with their NUL still to come.
TEST_F(TcpChat, AClientThatSentANulGetsNulsWhateverFollows)
{
    TcpPeer client;
    ASSERT_TRUE(Join(client, "hello"));
    ASSERT_TRUE(client.Send("then a line\n"));
    ASSERT_TRUE(host.WaitFor("then a line\n", ReplyWait())) << host.Unmatched();
    host.Write("answer\n");
    EXPECT_EQ(client.Receive(7, ReplyWait()), Nul("answer"));
}

// Over UDP the peer is whoever sent last, and so is the line end.
TEST_F(UdpChat, EachSenderGetsTheLineEndItSpeaks)
{
    UdpPeer nc;
    ASSERT_TRUE(nc.SendTo(port, "from nc\r\n"));
    ASSERT_TRUE(host.WaitFor("from nc\n", ReplyWait())) << host.Unmatched();
    host.Write("to nc\n");
    EXPECT_EQ(Arrived(nc), "to nc\n");
    ASSERT_TRUE(peer.SendTo(port, Nul("from a chat client")));
    ASSERT_TRUE(host.WaitFor("from a chat client\n", ReplyWait())) << host.Unmatched();
    host.Write("to the client\n");
    EXPECT_EQ(Arrived(peer), Nul("to the client"));
    ASSERT_TRUE(nc.SendTo(port, "nc again\n"));
    ASSERT_TRUE(host.WaitFor("nc again\n", ReplyWait())) << host.Unmatched();
    host.Write("to nc again\n");
    EXPECT_EQ(Arrived(nc), "to nc again\n");
}

// The client against "nc -l": NULs until the host has spoken in lines.
TEST(NetcatHost, TheClientAnswersInLinesOnceTheHostHasSpokenInThem)
{
    for (const char* protocol : {"--tcp", "--udp"}) {
        SCOPED_TRACE(protocol);
        const bool tcp = std::string(protocol) == "--tcp";
        std::uint16_t port = FreePort();
        TcpListener listener(port);
        UdpPeer udpHost;
        std::uint16_t target = tcp ? port : udpHost.Port();
        HostProcess client(ClientCommand({protocol, "127.0.0.1", std::to_string(target)}));
        TcpPeer tcpHost;
        if (tcp) {
            ASSERT_TRUE(listener.Accept(tcpHost, harness::StartupWait()));
        }
        client.Write("before\n");
        if (tcp) {
            EXPECT_EQ(tcpHost.Receive(7, ReplyWait()), Nul("before"));
            ASSERT_TRUE(tcpHost.Send("hi from nc -l\n"));
        } else {
            EXPECT_EQ(udpHost.Receive(harness::StartupWait()).value_or(""), Nul("before"));
            ASSERT_TRUE(udpHost.SendTo(udpHost.SenderPort(), "hi from nc -l\n"));
        }
        ASSERT_TRUE(client.WaitFor("hi from nc -l\n", ReplyWait())) << client.Output();
        client.Write("after\n");
        EXPECT_EQ(tcp ? tcpHost.Receive(6, ReplyWait()) : Arrived(udpHost), "after\n");
    }
}

}  // namespace
