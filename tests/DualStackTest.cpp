// Our host and our client over both address families, on loopback: one
// host port for IPv4 and IPv6 peers, each named as its family writes it,
// and -4 and -6 keeping either program to one family.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"

namespace {

using harness::ClientCommand;
using harness::FreePort;
using harness::HasIPv6Loopback;
using harness::HostCommand;
using harness::HostProcess;
using harness::Millis;
using harness::ProgramPath;
using harness::ReplyWait;
using harness::StartupWait;
using harness::TCP;
using harness::TemporaryFolder;
using harness::UDP;

#define NEEDS_IPV6_LOOPBACK() \
    if (!HasIPv6Loopback())   \
    GTEST_SKIP() << "this machine has no ::1, so IPv6 cannot be tried here"

const std::string REFUSED = "Connect failed: Connection refused by target\n";

const char* Flag(int protocol)
{
    return protocol == UDP ? "--udp" : "--tcp";
}

// Our host on a free port, started without questions, ready for peers.
struct Host {
    explicit Host(int protocol, const std::vector<std::string>& extra = {})
        : port(FreePort()), process(Command(protocol, extra))
    {
        EXPECT_TRUE(
            process.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
            << process.Output();
    }
    std::vector<std::string> Command(int protocol, const std::vector<std::string>& extra) const
    {
        std::vector<std::string> words = HostCommand();
        words.insert(words.end(), {Flag(protocol), "--port", std::to_string(port)});
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    }
    std::string Port() const { return std::to_string(port); }

    std::uint16_t port;
    HostProcess process;
};

// What the client says once it can chat with the host at shown.
std::string Ready(int protocol, const std::string& shown)
{
    return protocol == UDP
               ? "* Sending to " + shown + "; the host can answer once you have sent a line\n"
               : "* Connected to " + shown + "\n";
}

// A line each way between the host and a client that has just started.
void Chat(Host& host, HostProcess& client, int protocol, const std::string& shown,
          const std::string& hostSees, const std::string& line)
{
    ASSERT_TRUE(client.WaitFor(Ready(protocol, shown), StartupWait())) << client.Output();
    if (protocol == TCP) {
        ASSERT_TRUE(host.process.WaitFor("* Client " + hostSees, ReplyWait()))
            << host.process.Output();
    }
    client.Write(line + "\n");
    if (protocol == UDP) {
        ASSERT_TRUE(host.process.WaitFor("* Replies now go to " + hostSees, ReplyWait()))
            << host.process.Output();
    }
    ASSERT_TRUE(host.process.WaitFor(line + "\n", ReplyWait())) << host.process.Output();
    host.process.Write("to " + line + "\n");
    ASSERT_TRUE(client.WaitFor("to " + line + "\n", ReplyWait())) << client.Output();
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(BothFamilies, OneHostTakesBothFamiliesOnItsPortOverEachTransport)
{
    NEEDS_IPV6_LOOPBACK();
    for (int protocol : {UDP, TCP}) {
        SCOPED_TRACE(Flag(protocol));
        TemporaryFolder folder;
        const std::string log = folder.path + "/chat.log";
        Host host(protocol, {"--log", ProgramPath(log)});
        {
            HostProcess six(ClientCommand({Flag(protocol), "::1", host.Port()}));
            Chat(host, six, protocol, "[::1]:" + host.Port(), "[::1]:", "from six");
            if (protocol == TCP) {
                // One client at a time: this one leaves first.
                six.Kill();
                ASSERT_TRUE(host.process.WaitFor("General network error: ", ReplyWait()))
                    << host.process.Output();
            }
        }
        // On the dual-stack socket this peer is ::ffff:127.0.0.1, which
        // nothing shows.
        HostProcess four(ClientCommand({Flag(protocol), "127.0.0.1", host.Port()}));
        Chat(host, four, protocol, "127.0.0.1:" + host.Port(), "127.0.0.1:", "from four");
        EXPECT_EQ(host.process.Output().find("::ffff:"), std::string::npos)
            << host.process.Output();
        // The transcript names the peers as the screen does.
        const std::string transcript = FileText(log);
        EXPECT_NE(transcript.find(protocol == UDP ? "Replies now go to [::1]:" : "Client [::1]:"),
                  std::string::npos)
            << transcript;
        EXPECT_EQ(transcript.find("::ffff:"), std::string::npos) << transcript;
    }
}

TEST(BothFamilies, TheClientTakesAnIPv6AddressInBrackets)
{
    NEEDS_IPV6_LOOPBACK();
    Host host(TCP);
    HostProcess client(ClientCommand({"[::1]", host.Port()}));
    Chat(host, client, TCP, "[::1]:" + host.Port(), "[::1]:", "bracketed");
}

TEST(BothFamilies, FourAndSixKeepEachProgramToOneFamily)
{
    NEEDS_IPV6_LOOPBACK();
    const struct {
        const char* only;
        const char* reached;  // by a client of the same family
        const char* shown;    // how either end names the other
        const char* refused;  // a client of the other family
        const char* lineShown;
        const char* lineNotShown;
    } cases[] = {
        {"-4", "127.0.0.1", "127.0.0.1:", "::1", "Server IP is: ", "Server IPv6 is: "},
        {"-6", "::1", "[::1]:", "127.0.0.1", "Server IPv6 is: ", "Server IP is: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.only);
        Host host(TCP, {c.only});
        EXPECT_EQ(host.process.Output().rfind(c.lineShown, 0), 0u) << host.process.Output();
        EXPECT_EQ(host.process.Output().find(c.lineNotShown), std::string::npos)
            << host.process.Output();

        HostProcess other(ClientCommand({c.only, c.refused, host.Port()}));
        ASSERT_TRUE(other.WaitExit(StartupWait() + ReplyWait()).has_value()) << other.Output();
        // The client of the other family names its family too: no address
        // of its own family is found for it.
        EXPECT_EQ(other.Output().rfind("Domain not found: ", 0), 0u) << other.Output();

        HostProcess refused(
            ClientCommand({c.only[1] == '4' ? "-6" : "-4", c.refused, host.Port()}));
        ASSERT_TRUE(refused.WaitFor(REFUSED, StartupWait() + ReplyWait())) << refused.Output();
        EXPECT_EQ(refused.WaitExit(ReplyWait()), 1);

        HostProcess same(ClientCommand({c.only, c.reached, host.Port()}));
        Chat(host, same, TCP, c.shown + host.Port(), c.shown, "same family");
    }
}

}  // namespace
