// What --timestamps and --log give a host on pipes: the time before each
// line shown, and a transcript that holds every line shown even when the
// host is killed mid-chat.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"

namespace {

using harness::ClientCommand;
using harness::FORGED_LINES;
using harness::FORGED_LINES_SHOWN;
using harness::FreePort;
using harness::HostCommand;
using harness::HostProcess;
using harness::Millis;
using harness::Nul;
using harness::ProgramPath;
using harness::ReplyWait;
using harness::RunsUnderWine;
using harness::StartupWait;
using harness::TemporaryFolder;
using harness::UdpPeer;

// With the protocol and the port on the command line, the host does not stop to ask for a
// protocol, the question the last test looks for.
std::vector<std::string> HostWith(std::uint16_t port, const std::vector<std::string>& options)
{
    std::vector<std::string> command = HostCommand();
    command.insert(command.end(), {"--udp", "--port", std::to_string(port)});
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

// Returns the lines without their ends, LF or CR LF alike, so the same checks fit a Windows
// build's file. A file that cannot be opened gives no lines, like an empty one.
std::vector<std::string> FileLines(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The text as a regular expression that matches it alone.
std::string RegexQuote(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Both patterns include the space that parts the time from the text, so they can be put straight
// in front of a line's own pattern.
const std::string CLOCK = R"(\d\d:\d\d:\d\d )";
const std::string ISO_TIME = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d )";

TEST(Timestamps, OnAPipeEachLineShownBeginsWithTheTime)
{
    std::uint16_t port = FreePort();
    HostProcess host(HostWith(port, {"--timestamps"}));
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
        << host.Output();
    UdpPeer peer;
    peer.SendTo(port, Nul("hello"));
    ASSERT_TRUE(host.WaitFor("hello\n", ReplyWait())) << host.Output();
    // What the operator types is not shown on a pipe, timestamps or not.
    host.Write("typed\n");
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("typed"));
    peer.SendTo(port, Nul("again"));
    ASSERT_TRUE(host.WaitFor("again\n", ReplyWait())) << host.Output();

    // Cut at the port line, as earlier output does not matter here. The rest has to match as a
    // whole, so a line without its time, or the typed line showing up, fails the test.
    std::string shown = host.Output().substr(host.Output().find("Server port is: "));
    const std::regex expected("Server port is: \\d+\n" + CLOCK +
                              R"(\* Replies now go to 127\.0\.0\.1:\d+\n)" + CLOCK + "hello\n" +
                              CLOCK + "again\n");
    EXPECT_TRUE(std::regex_match(shown, expected)) << shown;
}

TEST(Log, HoldsEveryLineShownWhenTheHostIsKilledMidChat)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string log = folder.path + "/chat.log";
    std::uint16_t port = FreePort();
    HostProcess host(HostWith(port, {"--log", ProgramPath(log)}));
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
        << host.Output();
    UdpPeer peer;
    peer.SendTo(port, Nul("one"));
    ASSERT_TRUE(host.WaitFor("one\n", ReplyWait())) << host.Output();
    host.Write("two\n");
    // Each step waits until its effect is seen before the next begins, which fixes the order of
    // the lines in the transcript.
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("two"));
    // Escaped in the file as on the screen.
    peer.SendTo(port, Nul("\x1b[31mthree"));
    ASSERT_TRUE(host.WaitFor("^[[31mthree\n", ReplyWait())) << host.Output();
    // The host gets no orderly end in which to write out what it still holds, so a line already
    // shown must be in the file by now.
    host.Kill();

    std::vector<std::string> lines = FileLines(log);
    // Patterns to go after the time. The port line is not among them: the transcript starts with
    // the first notice.
    const std::vector<std::string> expected = {
        R"(notice \* Replies now go to 127\.0\.0\.1:\d+)",
        "received one",
        "sent two",
        R"(received \^\[\[31mthree)",
    };
    // The loop below indexes the expected lines by the number found, so it must not run when the
    // counts differ.
    ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(ISO_TIME + expected[i]))) << lines[i];

    if (!RunsUnderWine()) {
        // Wine keeps neither the access list the transcript gives a new
        // file nor a mode that follows from it: tests/probes/LogFileAccessProbe.cpp.
        struct stat info {};
        ASSERT_EQ(stat(log.c_str(), &info), 0);
        // Only the owner may read or write a new transcript; the mask leaves out the bits for the
        // file's type.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// A datagram's line ends cannot make lines that pass for the chat's own:
// on the pipe each line it holds is a line, as it would be over TCP, and
// in the transcript each is a record of its own, with its time and its
// kind; a CR LF is a line end too, a lone CR stays text.
TEST(Log, EachLineADatagramHoldsIsARecordOfItsOwnAtTheHostAndTheClient)
{
    const std::string more = Nul("crlf\r\nnext\rcr\n\nempty above");
    const std::vector<std::string> shown = {
        FORGED_LINES_SHOWN[0], FORGED_LINES_SHOWN[1], FORGED_LINES_SHOWN[2], "crlf", "next^Mcr", "",
        "empty above"};
    std::string piped;
    for (const std::string& line : shown)
        piped += line + "\n";
    for (bool client : {false, true}) {
        SCOPED_TRACE(client ? "client" : "host");
        TemporaryFolder folder;
        ASSERT_FALSE(folder.path.empty());
        const std::string log = folder.path + "/chat.log";
        std::uint16_t port = FreePort();
        UdpPeer peer;
        std::optional<HostProcess> program;
        std::uint16_t to = port;
        if (client) {
            program.emplace(ClientCommand(
                {"--udp", "127.0.0.1", std::to_string(peer.Port()), "--log", ProgramPath(log)}));
            // The client hears its host once it has sent a line.
            program->Write("first\n");
            ASSERT_EQ(peer.Receive(StartupWait()), Nul("first")) << program->Output();
            to = peer.SenderPort();
        } else {
            program.emplace(HostWith(port, {"--log", ProgramPath(log)}));
            ASSERT_TRUE(
                program->WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
                << program->Output();
        }
        peer.SendTo(to, FORGED_LINES);
        peer.SendTo(to, more);
        ASSERT_TRUE(program->WaitFor(piped, ReplyWait())) << program->Output();
        program->Kill();

        std::vector<std::string> records = FileLines(log);
        auto received = std::find_if(records.begin(), records.end(), [](const std::string& line) {
            return line.find(" received ") != std::string::npos;
        });
        ASSERT_EQ(records.end() - received, static_cast<long>(shown.size()))
            << ::testing::PrintToString(records);
        for (const std::string& line : shown) {
            EXPECT_TRUE(
                std::regex_match(*received, std::regex(ISO_TIME + "received " + RegexQuote(line))))
                << *received;
            ++received;
        }
    }
}

TEST(Log, AppendsToAFileThatKeepsItsMode)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // A name outside any ANSI code page, which the Windows build takes
    // from its wide command line.
    const std::string log = folder.path + "/kept-\u00e9t\u00e9-\u65e5.log";
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the host opens it.
    std::ofstream(log) << "earlier\n";
    // Set outright, since the mode of a new file depends on the umask, and unlike the 0600 of a
    // new transcript, so a host that reset it would be noticed.
    ASSERT_EQ(chmod(log.c_str(), 0640), 0);
    std::uint16_t port = FreePort();
    HostProcess host(HostWith(port, {"--log=" + ProgramPath(log)}));
    ASSERT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
        << host.Output();
    UdpPeer peer;
    peer.SendTo(port, Nul("later"));
    ASSERT_TRUE(host.WaitFor("later\n", ReplyWait())) << host.Output();
    host.Kill();

    std::vector<std::string> lines = FileLines(log);
    // The earlier line, the notice about replies, and the message.
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(ISO_TIME + "received later"))) << lines[2];
    struct stat info {};
    ASSERT_EQ(stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(Log, AFileThatCannotBeOpenedEndsTheHostBeforeAnyQuestion)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string log = ProgramPath(folder.path + "/no such folder/chat.log");
    // Its standard error with its output, so that the message is read too.
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
    for (const std::string& word : HostCommand())
        command.push_back(word);
    // No protocol is given, so a host that got past the log file would ask for one.
    command.insert(command.end(), {"--log", log});
    HostProcess host(command);
    std::optional<int> status = host.WaitExit(StartupWait());
    ASSERT_TRUE(status) << host.Output();
    EXPECT_EQ(*status, 1);
    std::string output = host.Output();
    EXPECT_EQ(output.find("Select Protocol"), std::string::npos) << output;
    // The message has to stand at the very start of the output, and the count below lets nothing
    // follow it.
    EXPECT_EQ(output.rfind("chat-server: cannot open the log file '" + log + "': ", 0), 0u)
        << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

}  // namespace
