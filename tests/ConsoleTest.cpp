// The host's console as an operator meets it: a terminal whose line the
// host owns, a pipe, a file, and errors that repeat.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "Lines.h"
#include "Loopback.h"

namespace {

using harness::Count;
using harness::FORGED_LINES;
using harness::FORGED_LINES_SHOWN;
using harness::FreePort;
using harness::HostCommand;
using harness::HostProcess;
using harness::Millis;
using harness::NOT_CONNECTED;
using harness::Nul;
using harness::ReplyWait;
using harness::RunsUnderWine;
using harness::StartHost;
using harness::StartOnTerminal;
using harness::StartupWait;
using harness::TCP;
using harness::TcpPeer;
using harness::UDP;
using harness::UdpPeer;
using harness::WithInputFrom;

TEST(Terminal, AMessageShowsAboveTheHalfTypedLine)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine repaints the terminal with sequences of its own console; the screen "
                        "test reads what shows";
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
    host.Write("\x0c\x1b[D\r");  // Ctrl-L and an arrow key: the line is the same
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("half"));
}

// With the terminal's flow control, Ctrl-S would hold every message back
// until a Ctrl-Q.
TEST(Terminal, CtrlSFreezesNothing)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine's console, not the program, sets the terminal's modes";
    std::uint16_t port = FreePort();
    HostProcess host(HostProcess::Console::Terminal);
    StartOnTerminal(host, UDP, port);
    UdpPeer peer;
    peer.SendTo(port, Nul("first"));
    ASSERT_TRUE(host.WaitFor("first", ReplyWait()));
    host.Write("\x13");
    peer.SendTo(port, Nul("after ctrl-s"));
    EXPECT_TRUE(host.WaitFor("after ctrl-s", ReplyWait())) << host.Output();
    host.Write("\x11ok\r");
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("ok"));
}

TEST(Terminal, ModesComeBackHoweverTheHostEnds)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine's console, not the program, sets the terminal's modes";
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
        if (interrupt) {
            // Bracketed paste, asked for while the host owned the line, is
            // off again.
            host.ReadFor(Millis(100));
            std::size_t on = host.Output().find("\x1b[?2004h");
            ASSERT_NE(on, std::string::npos) << host.Output();
            EXPECT_NE(host.Output().find("\x1b[?2004l", on), std::string::npos) << host.Output();
        }
    }
}

TEST(Terminal, AStoppedHostGivesTheTerminalBackUntilItContinues)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine's console, not the program, sets the terminal's modes";
    const long editing = ICANON | ECHO;
    std::uint16_t port = FreePort();
    HostProcess host(HostProcess::Console::Terminal);
    long before = host.TerminalModes();
    StartOnTerminal(host, UDP, port);
    host.Write("typed");
    ASSERT_TRUE(host.WaitFor("typed", ReplyWait()));
    // What Ctrl-Z sends. The test's host is alone in its session, so the
    // stop itself is not carried out; what the host does about it is.
    kill(host.Pid(), SIGTSTP);
    std::this_thread::sleep_for(Millis(200));
    EXPECT_EQ(host.TerminalModes(), before) << "the shell gets the terminal as it was";
    kill(host.Pid(), SIGCONT);
    ASSERT_TRUE(host.WaitFor("typed", ReplyWait())) << "the line is drawn again";
    EXPECT_EQ(host.TerminalModes() & editing, 0);
    UdpPeer peer;
    peer.SendTo(port, Nul("back"));
    ASSERT_TRUE(host.WaitFor("back", ReplyWait()));
    host.Write(" on\r");
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("typed on"));
}

// A program on a terminal of tmux's, whose screen is read as a person
// would see it: Wine's console on a terminal repaints with sequences of its
// own, so its bytes say little.
class TmuxScreen {
public:
    TmuxScreen(const std::vector<std::string>& command, int columns)
        : server("chat-test-" + std::to_string(getpid()) + "-" + std::to_string(++made))
    {
        std::string words;
        for (const std::string& word : command)
            words += " " + Quote(word);
        ok = Tmux("new-session -d -s chat -x " + std::to_string(columns) + " -y 24 --" + words) &&
             Tmux("set-option -t chat remain-on-exit on");
        std::string pid = Output("display-message -p -t chat '#{pane_pid}'");
        panePid = std::atoi(pid.c_str());
    }
    ~TmuxScreen()
    {
        if (panePid > 0)
            kill(panePid, SIGTERM);
        Tmux("kill-server");
    }

    bool Started() const { return ok && panePid > 0; }
    void Type(const std::string& text) { Tmux("send-keys -t chat -l " + Quote(text)); }
    void Enter() { Tmux("send-keys -t chat Enter"); }
    // Keys by tmux's names (Home, Left, C-a), each a press of its own.
    void Press(const std::string& names) { Tmux("send-keys -t chat " + names); }
    // Pastes text as the terminal pastes, with bracketed paste's marks
    // where the program has asked for them.
    bool Paste(const std::string& text)
    {
        return Tmux("set-buffer -b typed -- " + Quote(text)) &&
               Tmux("paste-buffer -p -d -b typed -t chat");
    }
    // Copies what the program writes from now on to a file.
    bool CopyOutputTo(const std::string& path)
    {
        return Tmux("pipe-pane -o -t chat " + Quote("cat >> " + Quote(path)));
    }
    bool Resize(int columns) { return Tmux("resize-window -t chat -x " + std::to_string(columns)); }
    // The cursor's column and row on the screen.
    std::pair<int, int> Cursor()
    {
        std::string at = Output("display-message -p -t chat '#{cursor_x} #{cursor_y}'");
        int column = -1, row = -1;
        std::sscanf(at.c_str(), "%d %d", &column, &row);
        return {column, row};
    }
    std::string Screen() { return Output("capture-pane -p -t chat"); }
    // With the colours and attributes of each cell, as SGR sequences.
    std::string ColouredScreen() { return Output("capture-pane -e -p -t chat"); }
    bool WaitFor(const std::string& text, Millis limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (Screen().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(Millis(20));
        }
        return true;
    }

private:
    static std::string Quote(const std::string& word)
    {
        std::string quoted = "'";
        for (char c : word)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    bool Tmux(const std::string& arguments)
    {
        return std::system(("tmux -L " + server + " " + arguments + " >/dev/null 2>&1").c_str()) ==
               0;
    }
    std::string Output(const std::string& arguments)
    {
        std::string text;
        FILE* pipe = popen(("tmux -L " + server + " " + arguments + " 2>/dev/null").c_str(), "r");
        if (!pipe)
            return text;
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            text.append(chunk, got);
        pclose(pipe);
        return text;
    }

    static inline int made = 0;
    std::string server;
    bool ok = false;
    pid_t panePid = -1;
};

std::vector<std::string> Rows(const std::string& screen)
{
    std::vector<std::string> rows;
    std::istringstream split(screen);
    for (std::string row; std::getline(split, row);)
        rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    return rows;
}

// On Linux this is the terminal's line editing; under Wine, the Windows
// console's key records and its drawing.
TEST(Screen, WhatArrivesShowsAboveTheLineBeingTyped)
{
    std::uint16_t port = FreePort();
    std::vector<std::string> command = HostCommand();
    command.insert(command.end(), {"--udp", "--port", std::to_string(port)});
    TmuxScreen screen(command, 40);
    ASSERT_TRUE(screen.Started()) << "tmux did not start";
    ASSERT_TRUE(screen.WaitFor("Server port is: " + std::to_string(port), StartupWait()))
        << screen.Screen();
    UdpPeer peer;
    peer.SendTo(port, Nul("first"));
    ASSERT_TRUE(screen.WaitFor("first", ReplyWait())) << screen.Screen();
    const std::string typed = "half typed, and long enough to wrap: \xc3\xa9t\xc3\xa9 more";
    screen.Type(typed);
    ASSERT_TRUE(screen.WaitFor("long", ReplyWait())) << screen.Screen();
    peer.SendTo(port, Nul("incoming while typing"));
    ASSERT_TRUE(screen.WaitFor("incoming while typing", ReplyWait())) << screen.Screen();
    // The message has a row of its own, and the half line comes again whole
    // below it, over two rows of 40 columns.
    std::this_thread::sleep_for(Millis(200));
    std::vector<std::string> rows = Rows(screen.Screen());
    auto message = std::find(rows.begin(), rows.end(), "<peer> incoming while typing");
    ASSERT_NE(message, rows.end()) << screen.Screen();
    ASSERT_GE(rows.end() - message, 3) << screen.Screen();
    EXPECT_EQ(message[1] + message[2], typed) << screen.Screen();
    screen.Enter();
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul(typed));
}

// Nothing a peer sends starts a row of the screen that passes for the
// chat's own: its line ends start lines with its mark, and a line wider
// than the screen goes on in rows indented by the mark, with the time or
// without, at the width the terminal has and at the one it is given later.
TEST(Screen, EveryRowStartsWithAMarkATimeOrTheIndent)
{
    for (bool timestamps : {false, true}) {
        SCOPED_TRACE(timestamps ? "with the time" : "without");
        std::uint16_t port = FreePort();
        std::vector<std::string> command = {"env", "NO_COLOR=1"};
        for (const std::string& word : HostCommand())
            command.push_back(word);
        command.insert(command.end(), {"--udp", "--port", std::to_string(port)});
        if (timestamps)
            command.push_back("--timestamps");
        const int indent = timestamps ? 16 : 7;
        // A row of a line starts with its time and mark, or with as many
        // spaces as they take: the peer's own text may start with more.
        const std::regex rowStart((timestamps ? R"(\d\d:\d\d:\d\d )" : "") +
                                  std::string(R"((<peer> |\* ).*| {)") + std::to_string(indent) +
                                  "}.*");
        TmuxScreen screen(command, 40);
        ASSERT_TRUE(screen.Started()) << "tmux did not start";
        ASSERT_TRUE(screen.WaitFor("Server port is: " + std::to_string(port), StartupWait()))
            << screen.Screen();
        UdpPeer peer;
        peer.SendTo(port, FORGED_LINES);
        // Text that would fill the first row exactly, then pass for a line.
        const std::string filler(static_cast<std::size_t>(40 - indent), 'x');
        peer.SendTo(port, Nul(filler + "<you> I never typed this"));
        peer.SendTo(port, Nul("tab\there and " + std::string(40, 'y')));
        peer.SendTo(port, Nul("first done"));
        ASSERT_TRUE(screen.WaitFor("first done", ReplyWait())) << screen.Screen();
        std::vector<std::string> rows = Rows(screen.Screen());
        auto find = [&rows](const std::string& text) {
            return std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
                return row.find(text) != std::string::npos;
            });
        };
        auto check = [&](const std::string& from, const std::string& to, std::size_t width) {
            auto first = find(from);
            auto last = find(to);
            ASSERT_TRUE(first < last && last != rows.end()) << screen.Screen();
            for (auto row = first; row <= last; ++row) {
                EXPECT_TRUE(std::regex_match(*row, rowStart)) << *row << "\n" << screen.Screen();
                EXPECT_LE(row->size(), width) << *row;
            }
        };
        check(FORGED_LINES_SHOWN[0], "first done", 40);
        // Each forged line is the peer's, whole or in rows.
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(find("<peer> " + FORGED_LINES_SHOWN[i].substr(0, 8)), rows.end())
                << screen.Screen();
        auto filled = find("<peer> " + filler);
        ASSERT_NE(filled, rows.end()) << screen.Screen();
        EXPECT_EQ(filled[1],
                  std::string(static_cast<std::size_t>(indent), ' ') + "<you> I never typed this")
            << screen.Screen();

        // The terminal may wrap what it showed before again, its own way;
        // what comes after the resize is cut at the new width. Wine's
        // console keeps its first width (see the console keys probe).
        if (RunsUnderWine())
            continue;
        ASSERT_TRUE(screen.Resize(30));
        peer.SendTo(port, Nul("resized"));
        ASSERT_TRUE(screen.WaitFor("resized", ReplyWait())) << screen.Screen();
        peer.SendTo(port, Nul(std::string(30, 'z') + "<you> forged after the resize"));
        peer.SendTo(port, Nul("all done"));
        ASSERT_TRUE(screen.WaitFor("all done", ReplyWait())) << screen.Screen();
        rows = Rows(screen.Screen());
        check("resized", "all done", 30);
    }
}

// Who wrote each line shows by its mark, and by colour where the terminal
// has it and the operator has not turned it off.
TEST(Screen, EachLineShowsWhoWroteIt)
{
    for (bool noColour : {false, true}) {
        SCOPED_TRACE(noColour ? "NO_COLOR=1" : "colour");
        std::uint16_t port = FreePort();
        std::vector<std::string> command = {"env", noColour ? "NO_COLOR=1" : "NO_COLOR="};
        for (const std::string& word : HostCommand())
            command.push_back(word);
        command.insert(command.end(), {"--udp", "--port", std::to_string(port)});
        TmuxScreen screen(command, 60);
        ASSERT_TRUE(screen.Started()) << "tmux did not start";
        ASSERT_TRUE(screen.WaitFor("Server port is: " + std::to_string(port), StartupWait()))
            << screen.Screen();
        UdpPeer peer;
        peer.SendTo(port, Nul("hello from the peer"));
        ASSERT_TRUE(screen.WaitFor("hello from the peer", ReplyWait())) << screen.Screen();
        screen.Type("hi from the host");
        screen.Enter();
        EXPECT_EQ(peer.Receive(ReplyWait()), Nul("hi from the host"));
        ASSERT_TRUE(screen.WaitFor("<you> hi from the host", ReplyWait())) << screen.Screen();

        std::vector<std::string> rows = Rows(screen.Screen());
        auto notice = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
            return row.rfind("* Replies now go to 127.0.0.1:", 0) == 0;
        });
        ASSERT_NE(notice, rows.end()) << screen.Screen();
        ASSERT_GE(rows.end() - notice, 3) << screen.Screen();
        EXPECT_EQ(notice[1], "<peer> hello from the peer") << screen.Screen();
        // The typed line shows once, marked, where it was typed.
        EXPECT_EQ(notice[2], "<you> hi from the host") << screen.Screen();
        EXPECT_EQ(Count(screen.Screen(), "hi from the host"), 1u) << screen.Screen();

        const std::string coloured = screen.ColouredScreen();
        bool hasColour = coloured.find("\x1b[3") != std::string::npos;
        if (noColour || RunsUnderWine()) {
            // Wine's console takes no VT sequences: the marks say it alone.
            EXPECT_FALSE(hasColour) << coloured;
        } else {
            EXPECT_NE(coloured.find("\x1b[36m<peer>"), std::string::npos) << coloured;
            EXPECT_NE(coloured.find("\x1b[32m<you>"), std::string::npos) << coloured;
            EXPECT_NE(coloured.find("\x1b[33m* Replies now go to"), std::string::npos) << coloured;
        }
    }
}

// The secret is typed unseen: on Linux the terminal echoes nothing of it,
// under Wine the Windows console does not.
TEST(Screen, TheSecretIsTypedUnseen)
{
    std::uint16_t port = FreePort();
    std::vector<std::string> command = {"env", "-u", "CHAT_SECRET"};
    for (const std::string& word : HostCommand())
        command.push_back(word);
    command.insert(command.end(), {"--secure", "--tcp", "--port", std::to_string(port)});
    TmuxScreen screen(command, 60);
    ASSERT_TRUE(screen.Started()) << "tmux did not start";
    ASSERT_TRUE(screen.WaitFor("Secret (Enter for a new one):", StartupWait())) << screen.Screen();
    screen.Type("Unseen-Words");
    screen.Enter();
    ASSERT_TRUE(screen.WaitFor("Server port is: " + std::to_string(port), StartupWait()))
        << screen.Screen();
    EXPECT_EQ(screen.Screen().find("Unseen"), std::string::npos) << screen.Screen();
}

// A UDP host on a terminal of tmux's, its first message shown: the line
// typed below is the operator's to edit. Under Wine the keys are Ctrl
// letters and ASCII: its console gives Home and End without their virtual
// keys (the console keys probe shows it).
class EditedLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::string> command = HostCommand();
        command.insert(command.end(), {"--udp", "--port", std::to_string(port)});
        screen.emplace(command, 60);
        ASSERT_TRUE(screen->Started()) << "tmux did not start";
        ASSERT_TRUE(screen->WaitFor("Server port is: " + std::to_string(port), StartupWait()))
            << screen->Screen();
        peer.SendTo(port, Nul("first"));
        ASSERT_TRUE(screen->WaitFor("<peer> first", ReplyWait())) << screen->Screen();
    }

    // Types text and waits until the screen shows what it should.
    void Type(const std::string& text, const std::string& shown)
    {
        screen->Type(text);
        ASSERT_TRUE(screen->WaitFor(shown, ReplyWait())) << screen->Screen();
    }

    // The screen's last row with something on it.
    std::string LastRow()
    {
        std::vector<std::string> rows = Rows(screen->Screen());
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        return rows.empty() ? std::string() : rows.back();
    }

    // Waits until the last row shows text.
    bool LastRowIs(const std::string& text)
    {
        auto deadline = std::chrono::steady_clock::now() + ReplyWait();
        while (LastRow() != text) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(Millis(20));
        }
        return true;
    }

    // Waits until the cursor stands in column, as the keys before it say.
    bool CursorIn(int column)
    {
        auto deadline = std::chrono::steady_clock::now() + ReplyWait();
        while (screen->Cursor().first != column) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(Millis(20));
        }
        return true;
    }

    std::uint16_t port = FreePort();
    std::optional<TmuxScreen> screen;
    UdpPeer peer;
};

TEST_F(EditedLine, ATypoIsMendedMidLine)
{
    Type("helo world", "helo world");
    if (RunsUnderWine())
        screen->Press("C-a C-f C-f C-f");
    else
        screen->Press("Home Right Right Right");
    ASSERT_TRUE(CursorIn(3)) << screen->Screen();
    Type("l", "hello world");
    EXPECT_TRUE(CursorIn(4));
    EXPECT_EQ(LastRow(), "hello world");
    screen->Enter();
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("hello world"));
}

TEST_F(EditedLine, UpAndDownWalkTheLinesSent)
{
    for (const std::string line : {"older line", "newer line"}) {
        Type(line, line);
        screen->Enter();
        ASSERT_EQ(peer.Receive(ReplyWait()), Nul(line));
    }
    Type("draft", "draft");
    screen->Press("Up Up");
    ASSERT_TRUE(LastRowIs("older line")) << screen->Screen();
    screen->Press("Down Down");
    ASSERT_TRUE(LastRowIs("draft")) << screen->Screen();
    // Sent again, a recalled line is edited first: the entry stays as it was.
    screen->Press("Up");
    Type(" again", "newer line again");
    screen->Enter();
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("newer line again"));
    screen->Press("Up Up");
    EXPECT_TRUE(LastRowIs("newer line")) << screen->Screen();
}

TEST_F(EditedLine, AMessageArrivingLeavesTheCursorMidLine)
{
    Type("abcdef", "abcdef");
    screen->Press("C-b C-b C-b");
    ASSERT_TRUE(CursorIn(3)) << screen->Screen();
    const int row = screen->Cursor().second;
    peer.SendTo(port, Nul("while typing"));
    ASSERT_TRUE(screen->WaitFor("<peer> while typing", ReplyWait())) << screen->Screen();
    ASSERT_TRUE(LastRowIs("abcdef")) << screen->Screen();
    EXPECT_TRUE(CursorIn(3)) << screen->Screen();
    EXPECT_EQ(screen->Cursor().second, row + 1) << "one row down, below the message";
    Type("X", "abcXdef");
    screen->Enter();
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("abcXdef"));
}

// A paste is text: its line ends send lines, and its control bytes do
// nothing (here Ctrl-A would otherwise go to the line's start).
TEST_F(EditedLine, APasteIsTypedText)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "the Windows console pastes as key presses of its own";
    ASSERT_TRUE(screen->Paste("one\x01two\nthree"));
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul("onetwo"));
    EXPECT_TRUE(LastRowIs("three")) << screen->Screen();
}

TEST_F(EditedLine, CtrlLClearsTheScreenButTheLastMessageAndTheLine)
{
    peer.SendTo(port, Nul("latest"));
    ASSERT_TRUE(screen->WaitFor("<peer> latest", ReplyWait())) << screen->Screen();
    Type("abc", "abc");
    screen->Press("C-b C-l");
    // The clear and what is drawn after it may reach tmux's screen apart:
    // the wait is for the line drawn again below the message.
    auto deadline = std::chrono::steady_clock::now() + ReplyWait();
    auto redrawn = [&] {
        std::vector<std::string> now = Rows(screen->Screen());
        return screen->Screen().find("first") == std::string::npos && now.size() >= 2 &&
               now[1] == "abc";
    };
    while (!redrawn() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(Millis(20));
    std::vector<std::string> rows = Rows(screen->Screen());
    ASSERT_GE(rows.size(), 2u) << screen->Screen();
    EXPECT_EQ(rows[0], "<peer> latest") << screen->Screen();
    EXPECT_EQ(rows[1], "abc") << screen->Screen();
    EXPECT_TRUE(CursorIn(2)) << screen->Screen();
    EXPECT_EQ(screen->Cursor().second, 1);
}

// Resized, the window gets the line drawn again, its cursor where it was.
// Under Wine the console tells of no resize (see the console keys probe).
TEST_F(EditedLine, AResizeDrawsTheLineAgain)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine's console gives no resize event";
    const std::string line = std::string(25, 'a') + std::string(25, 'b');
    Type(line, line);
    screen->Press("Left Left Left Left Left");
    ASSERT_TRUE(CursorIn(45)) << screen->Screen();
    const std::string copy = ::testing::TempDir() + "chat-resize-" + std::to_string(port);
    ASSERT_TRUE(screen->CopyOutputTo(copy));
    ASSERT_TRUE(screen->Resize(40));
    auto deadline = std::chrono::steady_clock::now() + ReplyWait();
    std::string written;
    while (written.find("\x1b[J" + line) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(Millis(20));
        std::ifstream file(copy, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(file), {});
    }
    std::remove(copy.c_str());
    EXPECT_NE(written.find("\x1b[J" + line), std::string::npos)
        << ::testing::PrintToString(written);
    EXPECT_TRUE(CursorIn(5)) << screen->Screen();
    Type("X", "bbbbXbbbbb");
    screen->Enter();
    EXPECT_EQ(peer.Receive(ReplyWait()), Nul(std::string(25, 'a') + "bbbbbbbbbbbbbbbbbbbbXbbbbb"));
}

// A UDP host on pipes whose replies go to the peer: it has said hello.
class PipedInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartHost(host, UDP, port);
        peer.SendTo(port, Nul("hello"));
        ASSERT_TRUE(host.WaitFor("hello\n", ReplyWait()));
    }

    std::uint16_t port = FreePort();
    HostProcess host;
    UdpPeer peer;
};

TEST_F(PipedInput, APartLineWaitsWithoutStoppingTheChat)
{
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

TEST_F(PipedInput, LongLinesGoOutWholeInPieces)
{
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
    ASSERT_TRUE(host.WaitFor(NOT_CONNECTED, ReplyWait())) << host.Output();
    host.ReadFor(Millis(1000));
    EXPECT_EQ(Count(host.Output(), NOT_CONNECTED), 1u) << host.Output();
    TcpPeer client;
    ASSERT_TRUE(client.Connect(port, ReplyWait()));
    EXPECT_EQ(client.Receive(9, ReplyWait()), Nul("l1") + Nul("l2") + Nul("l3"));
}

}  // namespace
