// The Windows console layer where no console is involved: a standard input
// and output that are anonymous pipes, and the wait on sockets. The process
// gets its pipes before the layer is prepared, once for all these tests.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConsolePlatform.h"
#include "Wait.h"

namespace {

HANDLE inputWriter = nullptr;   // what the tests type
HANDLE outputReader = nullptr;  // what the layer writes

class PipedStandardHandles : public testing::Environment {
public:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        HANDLE inputReader = nullptr;
        HANDLE outputWriter = nullptr;
        ASSERT_TRUE(CreatePipe(&inputReader, &inputWriter, nullptr, 0));
        ASSERT_TRUE(CreatePipe(&outputReader, &outputWriter, nullptr, 0));
        // The test program's own output keeps the handles the run-time
        // library took at start.
        SetStdHandle(STD_INPUT_HANDLE, inputReader);
        SetStdHandle(STD_OUTPUT_HANDLE, outputWriter);
        platform::Prepare();
    }
};

const auto* const environment = testing::AddGlobalTestEnvironment(new PipedStandardHandles);

void Type(std::string_view text)
{
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(inputWriter, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ASSERT_EQ(written, text.size());
}

// The wait these tests make, told of each socket as the endpoint would:
// as it opens and before it closes.
platform::Poller poller;

platform::Waiting InputOnly(int timeoutMs)
{
    platform::Waiting waiting;
    waiting.input = true;
    waiting.timeoutMs = timeoutMs;
    return waiting;
}

// Takes input until it holds at least count bytes or the input ends.
std::string TakeAtLeast(std::size_t count, bool& open)
{
    std::string taken;
    open = true;
    for (int round = 0; round < 1000 && open && taken.size() < count; ++round) {
        if (!poller.Wait(InputOnly(5000)).input)
            break;
        std::vector<Key> keys;
        open = platform::TakeInput(taken, keys);
        EXPECT_TRUE(keys.empty());
    }
    return taken;
}

class Socket {
public:
    explicit Socket(int type)
        : handle(socket(AF_INET, type, type == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP))
    {
        u_long nonBlocking = 1;
        ioctlsocket(handle, FIONBIO, &nonBlocking);
        EXPECT_EQ(poller.Opened(Handle()), 0);
    }
    explicit Socket(SOCKET accepted) : handle(accepted) { EXPECT_EQ(poller.Opened(Handle()), 0); }
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    void Close()
    {
        if (handle == INVALID_SOCKET)
            return;
        poller.Closing(Handle());
        closesocket(handle);
        handle = INVALID_SOCKET;
    }
    // Binds to a free loopback port and returns it (network order).
    u_short BindLoopback()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
        return address.sin_port;
    }
    void SendTo(u_short port, std::string_view text) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = port;
        ASSERT_EQ(sendto(handle, text.data(), static_cast<int>(text.size()), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<int>(text.size()));
    }
    // Starts a connect that does not wait; the wait sees it finish.
    void ConnectTo(u_short port) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = port;
        int result = connect(handle, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ASSERT_TRUE(result == 0 || WSAGetLastError() == WSAEWOULDBLOCK) << WSAGetLastError();
    }
    std::string Receive() const
    {
        char buffer[512];
        int got = recv(handle, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }
    sock::Handle Handle() const { return static_cast<sock::Handle>(handle); }
    SOCKET Native() const { return handle; }

private:
    SOCKET handle;
};

// Whether any socket the wait was asked about is ready for event.
bool Any(const platform::Ready& ready, platform::Event event)
{
    for (std::size_t i = 0; i < ready.sockets.Size(); ++i) {
        if (ready.sockets[i].events & event)
            return true;
    }
    return false;
}

platform::Ready WaitForSocket(const Socket& socket, int timeoutMs)
{
    platform::Waiting waiting;
    waiting.sockets.Add(socket.Handle(), platform::READ);
    waiting.timeoutMs = timeoutMs;
    return poller.Wait(waiting);
}

TEST(ConsoleWindowsInput, PipeIsReadByTheDialogueThenTakenByTheLoopThenEnds)
{
    EXPECT_FALSE(platform::InputIsTerminal());

    // The dialogue's reads wait for what comes, in the pieces it comes in.
    Type("1\n");
    std::string dialogue;
    char buffer[64];
    for (int round = 0; round < 10 && dialogue.find('\n') == std::string::npos; ++round) {
        int got = platform::ReadInput(buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        dialogue.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(dialogue, "1\n");

    // Nothing typed: the wait runs out.
    EXPECT_FALSE(poller.Wait(InputOnly(50)).input);

    // Typed between the dialogue and the loop, and in pieces during it.
    Type("first\nsec");
    bool open = false;
    EXPECT_EQ(TakeAtLeast(9, open), "first\nsec");
    Type("ond\n");
    EXPECT_EQ(TakeAtLeast(4, open), "ond\n");
    EXPECT_TRUE(open);

    // While no more is wanted the reader begins no further read. One it had
    // already begun, if it had, may still bring what is typed now, which is
    // held for the loop; whether it had is the thread's timing. The rest
    // waits in the pipe, and all comes in order once input is wanted again.
    platform::WantInput(false);
    Type("held\n");
    std::string taken;
    if (poller.Wait(InputOnly(500)).input) {
        std::vector<Key> keys;
        open = platform::TakeInput(taken, keys);
    }
    EXPECT_TRUE(taken.empty() || taken == "held\n") << taken;
    Type("later\n");
    EXPECT_FALSE(poller.Wait(InputOnly(200)).input) << "read while none was wanted";
    platform::WantInput(true);
    taken += TakeAtLeast(11 - taken.size(), open);
    EXPECT_EQ(taken, "held\nlater\n");

    // More than the reader holds at once: it stops reading until the loop
    // takes some, and nothing is lost.
    std::string large;
    for (int i = 0; large.size() < 300 * 1024; ++i)
        large += "line " + std::to_string(i) + "\n";
    std::thread writer([&large] { Type(large); });
    EXPECT_EQ(TakeAtLeast(large.size(), open), large);
    writer.join();

    // A socket and the input ready at once: the wait reports both, though
    // the system names only the first.
    Socket udp(SOCK_DGRAM);
    u_short port = udp.BindLoopback();
    udp.SendTo(port, "datagram");
    Type("typed");
    Sleep(100);
    platform::Waiting both = InputOnly(5000);
    both.sockets.Add(udp.Handle(), platform::READ);
    platform::Ready ready = poller.Wait(both);
    EXPECT_TRUE(Any(ready, platform::READ));
    EXPECT_TRUE(ready.input);

    // The end comes after the bytes before it, and stays.
    Type("last");
    CloseHandle(inputWriter);
    std::string rest = TakeAtLeast(100, open);
    EXPECT_EQ(rest, "typedlast");
    EXPECT_FALSE(open);
    EXPECT_TRUE(poller.Wait(InputOnly(5000)).input);
    std::string none;
    std::vector<Key> keys;
    EXPECT_FALSE(platform::TakeInput(none, keys));
    EXPECT_EQ(none, "");
    EXPECT_EQ(platform::ReadInput(buffer, sizeof buffer), 0);
    platform::ReadOneKey();  // returns at once
}

TEST(ConsoleWindowsOutput, BytesGoOutWithTextLineEndsUntilTheReaderLeaves)
{
    EXPECT_EQ(platform::TerminalColumns(), 0);
    const std::string text = "h\xc3\xa9llo\n\x1b[J\r\n";
    ASSERT_TRUE(platform::WriteOutput(text));
    const std::string expected = "h\xc3\xa9llo\r\n\x1b[J\r\n";
    std::string got(expected.size() + 8, '\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(outputReader, got.data(), static_cast<DWORD>(got.size()), &read, nullptr));
    got.resize(read);
    EXPECT_EQ(got, expected);

    CloseHandle(outputReader);
    EXPECT_FALSE(platform::WriteOutput("gone\n"));
}

TEST(ConsoleWindowsWait, QuietSocketLetsTheTimeRunOut)
{
    Socket udp(SOCK_DGRAM);
    udp.BindLoopback();
    platform::Ready ready = WaitForSocket(udp, 50);
    EXPECT_FALSE(Any(ready, platform::READ) || Any(ready, platform::ACCEPT) ||
                 Any(ready, platform::CONNECT) || ready.input);
}

// One datagram is read per wake; those left in the socket wake it again.
TEST(ConsoleWindowsWait, EachDatagramLeftUnreadWakesTheWaitAgain)
{
    Socket udp(SOCK_DGRAM);
    u_short port = udp.BindLoopback();
    for (const char* text : {"one", "two", "three"})
        udp.SendTo(port, text);
    Sleep(100);
    std::vector<std::string> got;
    for (int round = 0; round < 10 && got.size() < 3; ++round) {
        if (Any(WaitForSocket(udp, 5000), platform::READ))
            got.push_back(udp.Receive());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(Any(WaitForSocket(udp, 50), platform::READ));
}

// The chat reopens its endpoint after an error, and the new socket often
// gets the closed one's handle value back, whether or not the old one had
// woken a wait.
TEST(ConsoleWindowsWait, SocketReopenedUnderTheSameHandleIsWatched)
{
    for (bool woke : {false, true}) {
        SCOPED_TRACE(woke ? "after a wake" : "after a quiet wait");
        auto first = std::make_unique<Socket>(SOCK_DGRAM);
        u_short port = first->BindLoopback();
        if (woke) {
            first->SendTo(port, "before");
            ASSERT_TRUE(Any(WaitForSocket(*first, 5000), platform::READ));
            EXPECT_EQ(first->Receive(), "before");
        } else {
            ASSERT_FALSE(Any(WaitForSocket(*first, 20), platform::READ));
        }
        SOCKET old = first->Native();
        first.reset();

        Socket second(SOCK_DGRAM);
        RecordProperty(woke ? "same_handle_after_wake" : "same_handle_after_quiet",
                       second.Native() == old ? "yes" : "no");
        u_short secondPort = second.BindLoopback();
        second.SendTo(secondPort, "after");
        ASSERT_TRUE(Any(WaitForSocket(second, 5000), platform::READ));
        EXPECT_EQ(second.Receive(), "after");
    }
}

TEST(ConsoleWindowsWait, ListenerThenItsAcceptedSocketThenItsClose)
{
    Socket listener(SOCK_STREAM);
    u_short port = listener.BindLoopback();
    ASSERT_EQ(listen(listener.Native(), 4), 0);
    platform::Waiting waiting;
    waiting.sockets.Add(listener.Handle(), platform::ACCEPT);
    waiting.timeoutMs = 50;
    EXPECT_FALSE(Any(poller.Wait(waiting), platform::ACCEPT));

    Socket client(SOCK_STREAM);
    client.ConnectTo(port);
    waiting.timeoutMs = 5000;
    ASSERT_TRUE(Any(poller.Wait(waiting), platform::ACCEPT));
    Socket queued(SOCK_STREAM);
    queued.ConnectTo(port);
    Sleep(100);
    SOCKET accepted = accept(listener.Native(), nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    Socket server(accepted);
    // One accept per wake: the client still queued wakes the next wait.
    EXPECT_TRUE(Any(poller.Wait(waiting), platform::ACCEPT));
    SOCKET second = accept(listener.Native(), nullptr, nullptr);
    ASSERT_NE(second, INVALID_SOCKET);
    closesocket(second);

    // The accepted socket starts with its listener's selection; it must be
    // watched for its own data, and the listener is quiet meanwhile.
    // The socket that carries the messages goes first.
    waiting.sockets = {};
    waiting.sockets.Add(server.Handle(), platform::READ);
    waiting.sockets.Add(listener.Handle(), platform::ACCEPT);
    waiting.timeoutMs = 50;
    platform::Ready ready = poller.Wait(waiting);
    EXPECT_FALSE(Any(ready, platform::READ) || Any(ready, platform::ACCEPT));
    ASSERT_EQ(send(client.Native(), "hi", 2, 0), 2);
    waiting.timeoutMs = 5000;
    ready = poller.Wait(waiting);
    EXPECT_TRUE(Any(ready, platform::READ));
    EXPECT_FALSE(Any(ready, platform::ACCEPT));
    EXPECT_EQ(server.Receive(), "hi");

    client.Close();
    ready = poller.Wait(waiting);
    EXPECT_TRUE(Any(ready, platform::READ));
    char byte = 0;
    EXPECT_EQ(recv(server.Native(), &byte, 1, 0), 0);
    // The end is recorded once, and is reported until the socket is closed.
    waiting.timeoutMs = 0;
    EXPECT_TRUE(Any(poller.Wait(waiting), platform::READ));
}

TEST(ConsoleWindowsWait, ConnectIsReportedWhateverItsOutcome)
{
    Socket listener(SOCK_STREAM);
    u_short open = listener.BindLoopback();
    ASSERT_EQ(listen(listener.Native(), 4), 0);
    Socket gone(SOCK_STREAM);
    u_short closed = gone.BindLoopback();
    gone.Close();  // nothing listens on that port any more

    struct Case {
        const char* name;
        u_short port;
        bool refused;
    };
    for (const Case& test : {Case{"listening", open, false}, Case{"nobody", closed, true}}) {
        SCOPED_TRACE(test.name);
        Socket client(SOCK_STREAM);
        client.ConnectTo(test.port);
        platform::Waiting waiting;
        waiting.sockets.Add(client.Handle(), platform::CONNECT);
        waiting.timeoutMs = 5000;
        platform::Ready ready{};
        // A refusal may take the system's few retries of the handshake.
        for (int round = 0; round < 3 && !Any(ready, platform::CONNECT); ++round)
            ready = poller.Wait(waiting);
        EXPECT_TRUE(Any(ready, platform::CONNECT));
        // Until the socket is given otherwise, however many waits there are.
        waiting.timeoutMs = 0;
        EXPECT_TRUE(Any(poller.Wait(waiting), platform::CONNECT));
        int error = 0;
        int length = sizeof error;
        getsockopt(client.Native(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        EXPECT_EQ(error != 0, test.refused) << error;
    }
}

}  // namespace
