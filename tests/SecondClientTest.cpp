// A host over TCP has one client at a time: a second one is refused at
// once, told so or not, and the first chats on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Chats.h"
#include "HostProcess.h"
#include "Loopback.h"

namespace {

using harness::ClientCommand;
using harness::HostProcess;
using harness::Nul;
using harness::ReplyWait;
using harness::RunsUnderWine;
using harness::StartupWait;
using harness::TcpPeer;

// A host over TCP with its one client to come.
using SecondClient = harness::TcpChat;

// Our client's arguments for a host on loopback.
std::vector<std::string> Arguments(std::uint16_t port)
{
    return {"--tcp", "127.0.0.1", std::to_string(port)};
}

TEST_F(SecondClient, NoticesSayWhoConnectsAndWhoIsRefused)
{
    TcpPeer first;
    ASSERT_TRUE(first.Connect(port, ReplyWait()));
    ASSERT_TRUE(host.WaitFor("* Client 127.0.0.1:", ReplyWait())) << host.Output();
    ASSERT_TRUE(host.WaitFor(" connected\n", ReplyWait()));
    TcpPeer second;
    ASSERT_EQ(second.TryConnect(port), 0);
    ASSERT_TRUE(host.WaitFor("* Refused a second client from 127.0.0.1:", ReplyWait()))
        << host.Output();
    EXPECT_TRUE(second.Closed(ReplyWait())) << "the second client is left hanging";
    ASSERT_TRUE(first.Send(Nul("first chats on")));
    EXPECT_TRUE(host.WaitFor("first chats on\n", ReplyWait()));
    host.Write("to first\n");
    EXPECT_EQ(first.Receive(9, ReplyWait()), Nul("to first"));
}

TEST_F(SecondClient, IsRefusedEveryTimeAndTheFirstChatsOn)
{
    TcpPeer first;
    ASSERT_TRUE(Join(first, "first"));
    for (int i = 0; i < 20; ++i) {
        TcpPeer second;
        // Refused at once, never left waiting in the backlog.
        if (second.TryConnect(port) == 0) {
            EXPECT_TRUE(second.Closed(ReplyWait())) << "attempt " << i;
        }
        std::string message = "still " + std::to_string(i);
        ASSERT_TRUE(first.Send(Nul(message)));
        ASSERT_TRUE(host.WaitFor(message + "\n", ReplyWait()));
        host.Write(message + "\n");
        EXPECT_EQ(first.Receive(message.size() + 1, ReplyWait()), Nul(message));
    }
}

TEST_F(SecondClient, OfOursIsRefusedAndEndsWithStatusOne)
{
    HostProcess first(ClientCommand(Arguments(port)));
    ASSERT_TRUE(first.WaitFor("* Connected to", StartupWait()));
    ASSERT_TRUE(host.WaitFor(" connected\n", ReplyWait())) << host.Output();

    HostProcess second(ClientCommand(Arguments(port)));
    ASSERT_TRUE(host.WaitFor("* Refused a second client from 127.0.0.1:", StartupWait()))
        << host.Output();
    std::optional<int> status = second.WaitExit(StartupWait());
    ASSERT_TRUE(status) << second.Output();
    // Wine reports the reset as an orderly close, which is a normal end:
    // tests/probes/ResetProbe.cpp.
    if (!RunsUnderWine()) {
        EXPECT_EQ(status, 1) << second.Output();
    }

    first.Write("still mine\n");
    EXPECT_TRUE(host.WaitFor("still mine\n", ReplyWait()));
}

}  // namespace
