#include "ChatLoop.h"

#include <chrono>
#include <string>
#include <vector>

#include "LineQueue.h"
#include "Message.h"
#include "MessageDisplay.h"
#include "RepeatedError.h"
#include "Wait.h"
#include "WaitPlan.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a client's connect may take.
constexpr std::chrono::seconds CONNECT_LIMIT{10};
// Reads taken from a ready socket in one pass before the keyboard's turn.
constexpr int READS_PER_PASS = 64;
// Reads a pass needs no more: a datagram, or a stream read that did not
// fill the buffer, took what was there. Reading on until the socket says
// it has nothing would cost every message a second, empty read.
bool TookAll(Protocol protocol, std::int32_t count)
{
    return protocol == Protocol::Udp || count < MESSAGE_BUFFER_SIZE;
}

class Chat {
public:
    Chat(LoopEndpoint& endpoint, LoopConsole& console, const ChatSetup& setup, const LoopWait& wait)
        : endpoint(endpoint),
          console(console),
          setup(setup),
          wait(wait),
          decoder(setup.protocol == Protocol::Tcp)
    {
    }

    int Run();

private:
    enum class Outcome { GoOn, Stop };

    bool IsClient() const { return endpoint.Role() == NetRole::Client; }
    void Show(LineKind kind, std::string text) { shown.push_back({kind, std::move(text)}); }
    void ShowStatus(NetStatus status) { Show(LineKind::Error, DescribeError(status)); }
    void ShowNotice(const std::string& text) { Show(LineKind::Notice, "* " + text); }
    // Shows the lines the decoder has given, made fit for a terminal.
    void ShowReceived()
    {
        for (const std::string& line : received)
            Show(LineKind::Received, MakeVisible(line));
        received.clear();
    }
    // Writes what the pass has gathered; false when the output has gone.
    bool ShowGathered()
    {
        bool seen = console.Show(shown);
        shown.clear();
        return seen;
    }

    Outcome Receive(Clock::time_point now);
    Outcome Failed(NetStatus status);
    bool Reopen();
    Outcome AcceptClients();
    Outcome ConnectDone();
    Outcome SendPending();
    platform::Waiting Plan(Clock::time_point now);

    LoopEndpoint& endpoint;
    LoopConsole& console;
    ChatSetup setup;
    const LoopWait& wait;
    MessageDecoder decoder;
    LineQueue lines;
    RepeatedError sendError;
    RepeatedError acceptError;
    std::vector<ShownLine> shown;
    std::vector<std::string> received;
    std::vector<std::string> typed;
    // Over UDP the host answers whoever sent last; nobody has yet, and a
    // datagram to the wildcard address fails cleanly until somebody does.
    sock::Address peer;
    bool sendFailing = false;
    std::optional<Clock::time_point> connectDeadline;
    std::optional<Clock::time_point> listenerResume;
    int exitStatus = 0;
    char receiveBuffer[MESSAGE_BUFFER_SIZE];
};

// A receive failed, or a send found the stream ended.
Chat::Outcome Chat::Failed(NetStatus status)
{
    decoder.Flush(received);
    ShowReceived();
    ShowStatus(status);
    // An oversized datagram is dropped by the socket layer; the socket and
    // everything queued behind it are still good.
    if (StatusErrorNumber(status) == WsaError::MessageSize)
        return Outcome::GoOn;
    if (IsClient()) {
        // The host closing the chat is its normal end; anything else is not.
        exitStatus = status == NET_REMOTE_CLOSED ? 0 : 1;
        return Outcome::Stop;
    }
    if (endpoint.State() == NetState::TcpConnected) {
        // Only this client is gone; the listener waits for the next.
        endpoint.DropClient();
        return Outcome::GoOn;
    }
    if (!Reopen()) {
        exitStatus = 1;
        return Outcome::Stop;
    }
    return Outcome::GoOn;
}

// An error that leaves no usable socket: the host starts over on its port.
bool Chat::Reopen()
{
    if (NetStatus status = endpoint.Reopen()) {
        ShowStatus(status);
        return false;
    }
    return true;
}

Chat::Outcome Chat::Receive(Clock::time_point now)
{
    for (int read = 0; read < READS_PER_PASS && endpoint.Handle() != sock::INVALID_HANDLE; ++read) {
        std::int32_t count = MESSAGE_BUFFER_SIZE;
        sock::Address from;
        NetStatus status = endpoint.Receive(receiveBuffer, count, from);
        if (status != 0)
            return Failed(status);
        if (count == 0)
            break;
        if (setup.protocol == Protocol::Udp && !IsClient()) {
            // Whoever sends takes the chat over: the operator is told who.
            if (!(from == peer))
                ShowNotice("Replies now go to " + sock::FormatEndpoint(from));
            peer = from;
        }
        decoder.Feed(receiveBuffer, count, now, received);
        ShowReceived();
        if (TookAll(setup.protocol, count))
            break;
    }
    return Outcome::GoOn;
}

// Failures of an accept that pass: the listener itself is still good.
bool Passing(NetStatus status)
{
    switch (StatusErrorNumber(status)) {
        case WsaError::TooManySockets:
        case WsaError::NoBuffers:
        case WsaError::Interrupted:
        case WsaError::ConnectionAborted:
        case WsaError::ConnectionReset: return true;
        default: return false;
    }
}

Chat::Outcome Chat::AcceptClients()
{
    Accepted outcome = Accepted::None;
    sock::Address client;
    NetStatus status = endpoint.Accept(outcome, client);
    if (status != 0 && !Passing(status)) {
        ShowStatus(status);
        if (!Reopen()) {
            exitStatus = 1;
            return Outcome::Stop;
        }
        return Outcome::GoOn;
    }
    if (status != 0) {
        if (acceptError.Report(status))
            ShowStatus(status);
        // The client stays queued and the listener readable: look again
        // later rather than at once.
        listenerResume = Clock::now() + std::chrono::milliseconds(ACCEPT_RETRY_MS);
        return Outcome::GoOn;
    }
    acceptError.Report(0);
    if (outcome == Accepted::Client) {
        // Each client's stream is framed from its own first byte.
        decoder = MessageDecoder(true);
        ShowNotice("Client " + sock::FormatEndpoint(client) + " connected");
    } else if (outcome == Accepted::Refused) {
        ShowNotice("Refused a second client from " + sock::FormatEndpoint(client));
    }
    return Outcome::GoOn;
}

Chat::Outcome Chat::ConnectDone()
{
    NetStatus status = endpoint.FinishConnect(true);
    connectDeadline.reset();
    if (status != 0) {
        ShowStatus(status);
        exitStatus = 1;
        return Outcome::Stop;
    }
    ShowNotice("Connected to " + sock::FormatEndpoint(endpoint.Remote()));
    return Outcome::GoOn;
}

// Failures of a send that end the stream it was made on: the peer reset
// or aborted the connection, or it timed out or was shut down. The others
// (a full buffer, a shortage, an interruption) pass.
bool EndsStream(NetStatus status)
{
    switch (StatusErrorNumber(status)) {
        case WsaError::NetworkReset:
        case WsaError::ConnectionAborted:
        case WsaError::ConnectionReset:
        case WsaError::NotConnected:
        case WsaError::Shutdown:
        case WsaError::TimedOut: return true;
        default: return false;
    }
}

Chat::Outcome Chat::SendPending()
{
    sendFailing = false;
    while (!lines.Empty()) {
        std::int32_t count = lines.Size();
        bool connected = endpoint.State() == NetState::TcpConnected;
        NetStatus status = endpoint.Send(lines.Data(), count, peer);
        // Whichever of send and receive sees the end first ends the
        // connection: a send may be the first, when lines go out while what
        // the peer sent before it reset is still being read. The line waits
        // for the next client.
        if (connected && EndsStream(status))
            return Failed(status);
        if (sendError.Report(status))
            ShowStatus(status);
        lines.Sent(count);
        if (status != 0) {
            sendFailing = true;
            return Outcome::GoOn;
        }
        if (count == 0)
            return Outcome::GoOn;  // a full send buffer: the rest goes on the next pass
    }
    return Outcome::GoOn;
}

platform::Waiting Chat::Plan(Clock::time_point now)
{
    platform::Waiting waiting;
    bool connecting = endpoint.State() == NetState::TcpConnecting;
    if (connecting)
        waiting.connecting = endpoint.Handle();
    else
        waiting.socket = endpoint.Handle();
    if (listenerResume && *listenerResume <= now)
        listenerResume.reset();
    if (!listenerResume)
        waiting.listener = endpoint.Listener();
    waiting.input = console.InputOpen();

    Due due;
    due.sendFailing = sendFailing;
    due.display = decoder.Deadline();
    due.connect = connectDeadline;
    due.listener = listenerResume;
    waiting.timeoutMs = WaitTimeoutMs(due, now);
    return waiting;
}

int Chat::Run()
{
    // The first pass looks at everything; later ones at what the wait saw.
    // A connect that finished at once is taken as one the wait saw end.
    platform::Ready ready;
    ready.socket = ready.listener = true;
    ready.connected = IsClient() && endpoint.State() == NetState::TcpConnected;
    if (IsClient() && endpoint.State() == NetState::TcpConnecting)
        connectDeadline = Clock::now() + CONNECT_LIMIT;
    else if (IsClient() && setup.protocol == Protocol::Udp)
        ShowNotice("Sending to " + sock::FormatEndpoint(endpoint.Remote()) +
                   "; the host can answer once you have sent a line");

    for (;;) {
        Clock::time_point now = Clock::now();
        Outcome outcome = Outcome::GoOn;
        if (ready.connected)
            outcome = ConnectDone();
        else if (connectDeadline && now >= *connectDeadline) {
            ShowStatus(MakeStatus(WsaError::TimedOut, NetErrorKind::Connect));
            exitStatus = 1;
            outcome = Outcome::Stop;
        }
        if (outcome == Outcome::GoOn && ready.listener &&
            endpoint.Listener() != sock::INVALID_HANDLE)
            outcome = AcceptClients();
        if (outcome == Outcome::GoOn && ready.socket && endpoint.State() != NetState::TcpConnecting)
            outcome = Receive(now);
        decoder.Expire(now, received);
        ShowReceived();
        if (!ShowGathered())
            return 1;
        if (outcome == Outcome::Stop)
            return exitStatus;

        if (ready.input || console.HasWaiting()) {
            typed.clear();
            console.TakeInput(ready.input, typed);
            for (const std::string& line : typed) {
                // Shown once, as typed, however many messages carry it.
                if (lines.Push(line.data(), line.size()))
                    Show(LineKind::Sent, MakeVisible(line));
                else
                    Show(LineKind::Error, "Line not sent: too many lines are waiting to go out");
            }
        }
        if (!lines.Empty() && endpoint.State() != NetState::TcpConnecting)
            outcome = SendPending();
        if (!ShowGathered())
            return 1;
        if (outcome == Outcome::Stop)
            return exitStatus;

        ready = wait(Plan(Clock::now()));
        console.Refresh();
        // Nobody would see what the chat shows any more.
        if (ready.outputGone)
            return 1;
    }
}

}  // namespace

int RunChat(LoopEndpoint& endpoint, LoopConsole& console, const ChatSetup& setup,
            const LoopWait& wait)
{
    return Chat(endpoint, console, setup, wait).Run();
}
