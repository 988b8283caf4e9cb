#include "ChatLoop.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LineQueue.h"
#include "Message.h"
#include "MessageDisplay.h"
#include "NoticeFlood.h"
#include "RepeatedError.h"
#include "SecureTexts.h"
#include "Transport.h"
#include "Poller.h"
#include "WaitPlan.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a client's connect may take.
constexpr std::chrono::seconds CONNECT_LIMIT{10};
// How long a client that leaves still tries to send what was typed.
constexpr std::chrono::seconds LEAVE_LIMIT{1};
constexpr const char* END_REMINDER = "Ctrl-C ends the host";
// Reads taken from a ready socket in one pass before the keyboard's turn.
constexpr int READS_PER_PASS = 64;
// Reads a pass needs no more: a datagram, or a stream read that did not
// fill the buffer, took what was there. Reading on until the socket says
// it has nothing would cost every message a second, empty read.
bool TookAll(Protocol protocol, std::int32_t count, std::int32_t capacity)
{
    return protocol == Protocol::Udp || count < capacity;
}

class Chat {
public:
    Chat(LoopEndpoint& endpoint, LoopConsole& console, const ChatSetup& setup, const LoopWait& wait)
        : endpoint(endpoint),
          console(console),
          setup(setup),
          wait(wait),
          transport(MakeTransport(endpoint, setup))
    {
    }

    int Run();

private:
    enum class Outcome { GoOn, Stop };

    bool IsClient() const { return endpoint.Role() == NetRole::Client; }
    // A TCP host between clients, and a UDP host that nobody has written to
    // yet, have nobody to send to.
    bool HasPeer() const
    {
        if (IsClient())
            return true;
        if (setup.protocol == Protocol::Tcp)
            return endpoint.State() == NetState::TcpConnected;
        return transport->HasPeer();
    }
    void Show(LineKind kind, std::string text) { shown.push_back({kind, std::move(text)}); }
    void ShowStatus(NetStatus status) { Show(LineKind::Error, DescribeError(status)); }
    void ShowNotice(const std::string& text) { Show(LineKind::Notice, "* " + text); }
    // A received line that shows as it came, on a console that adds
    // nothing to it and with nothing gathered to go first, is written from
    // the receive buffer where it lies, the byte after its text made the
    // line end: no copy, no list, no assembly, one write. After a sleep
    // every line of code and data a message's way touches is a miss in the
    // caches, and this way touches the fewest. True when the line went so.
    bool ShowAsIs(std::string_view text)
    {
        if (!shown.empty() || !console.ShowsAsIs())
            return false;
        std::size_t length = UnchangedLength(text);
        auto at = static_cast<std::size_t>(text.data() - receiveBuffer);
        if (length == std::string_view::npos || at + length >= MESSAGE_BUFFER_SIZE)
            return false;
        // What follows the text there is its terminator, the bytes after
        // it or unused room: the decoder keeps nothing of this receive.
        receiveBuffer[at + length] = '\n';
        if (!console.ShowAsIs(std::string_view(receiveBuffer + at, length + 1)))
            outputGone = true;
        return true;
    }
    // Writes what the pass has gathered; false when the output has gone.
    bool ShowGathered()
    {
        bool seen = console.Show(shown) && !outputGone;
        shown.clear();
        return seen;
    }

    Outcome Receive(LazyNow& now);
    Outcome Apply(const Transport::News& news);
    // The transport's start on a connection: a client's, or a TCP host's
    // new client's.
    Outcome Begin();
    Outcome Failed(NetStatus status);
    bool Reopen();
    Outcome AcceptClients(LazyNow& now);
    Outcome ConnectDone();
    void SumUpNotices(LazyNow& now);
    Outcome Flush();
    void NotSent();
    Outcome QueueAndSend();
    Outcome SendPending();
    void TellBacklog();
    void EndKeys(LazyNow& now);
    Outcome Leave(LazyNow& now);
    platform::Waiting Plan(LazyNow now);

    // What a pass looks at: everything on the first, what the wait saw on
    // the others.
    struct Woken {
        bool socket = false;
        bool listener = false;
        bool connected = false;
        bool input = false;
        platform::SocketEvents aside;  // the transport's own connections
    };

    LoopEndpoint& endpoint;
    LoopConsole& console;
    ChatSetup setup;
    const LoopWait& wait;
    // What carries the messages, between the endpoint and the rest of the
    // loop.
    std::unique_ptr<Transport> transport;
    LineQueue lines;
    RepeatedError sendError;
    RepeatedError acceptError;
    NoticeFlood refusals;
    // Presses of the end key at a host, which runs until Ctrl-C.
    NoticeFlood reminders;
    // A client asked to leave: what was typed may go out until then.
    std::optional<Clock::time_point> leaveBy;
    // The operator on a terminal has been told that typed lines wait.
    bool backlogTold = false;
    std::vector<ShownLine> shown;
    // What the queued lines wait for when a send left them there: nothing
    // wakes the loop for a peer that is not there yet, since the accept or
    // the datagram that brings one does; a slow peer's socket says when it
    // has room again; a failure that may pass is tried again soon.
    enum class SendWait { Nothing, Peer, Room, Retry };
    SendWait sendWait = SendWait::Nothing;
    std::optional<Clock::time_point> connectDeadline;
    std::optional<Clock::time_point> listenerResume;
    // The pause is over: accept is tried whether the wait saw a client.
    bool acceptDue = false;
    int exitStatus = 0;
    // A line written as it is found the output gone.
    bool outputGone = false;
    char receiveBuffer[RECEIVE_BUFFER_SIZE];
};

// What becomes of the connection after a transport's call; its lines are
// already among those shown.
Chat::Outcome Chat::Apply(const Transport::News& news)
{
    switch (news.verdict) {
        case Transport::Verdict::GoOn: return Outcome::GoOn;
        case Transport::Verdict::DropClient: endpoint.DropClient(); return Outcome::GoOn;
        case Transport::Verdict::Fail:
            NotSent();
            exitStatus = 1;
            return Outcome::Stop;
    }
    return Outcome::GoOn;
}

// A secure handshake that failed sends nothing typed before it: the
// client says how many lines stay unsent, just before it says why.
void Chat::NotSent()
{
    std::size_t waiting = lines.Lines() + console.WaitingLines();
    if (!setup.secret || transport->Ready() || waiting == 0)
        return;
    auto why = std::find_if(shown.rbegin(), shown.rend(),
                            [](const ShownLine& line) { return line.kind == LineKind::Error; });
    shown.insert(why == shown.rend() ? shown.end() : std::prev(why.base()),
                 {LineKind::Notice, "* " + NotSentText(waiting)});
}

Chat::Outcome Chat::Begin()
{
    Transport::News news(shown);
    LazyNow now;
    transport->Begin(now, news);
    return Apply(news);
}

// A receive failed, or a send found the stream ended.
Chat::Outcome Chat::Failed(NetStatus status)
{
    {
        // What the transport held is shown, and a client whose connection
        // ended before it could carry the chat says why.
        Transport::News news(shown);
        LazyNow now;
        if (transport->Lost(now, news))
            return Apply(news);
    }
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
    Transport::News news(shown);
    LazyNow now;
    transport->Reopened(now, news);
    return true;
}

Chat::Outcome Chat::Receive(LazyNow& now)
{
    for (int read = 0; read < READS_PER_PASS && endpoint.Handle() != sock::INVALID_HANDLE; ++read) {
        // A datagram larger than the transport takes is reported, not cut.
        const std::int32_t capacity = transport->ReceiveMax();
        std::int32_t count = capacity;
        sock::Address from;
        NetStatus status = endpoint.Receive(receiveBuffer, count, from);
        if (status != 0)
            return Failed(status);
        if (count == 0)
            break;
        Transport::News news(shown);
        transport->Received(receiveBuffer, count, from, now, news);
        if (news.whole && !ShowAsIs(*news.whole))
            news.Message(*news.whole);
        // A connection the transport ended has no more to read.
        bool dropped = news.verdict == Transport::Verdict::DropClient;
        if (Apply(news) == Outcome::Stop)
            return Outcome::Stop;
        if (dropped)
            break;
        if (TookAll(setup.protocol, count, capacity))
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

Chat::Outcome Chat::AcceptClients(LazyNow& now)
{
    Transport::News news(shown);
    Transport::Newcomer newcomer = transport->Waiting(now, news);
    if (Apply(news) == Outcome::Stop)
        return Outcome::Stop;
    if (!newcomer.taken) {
        listenerResume = newcomer.retry;
        return Outcome::GoOn;
    }
    Accepted outcome = Accepted::None;
    sock::Address client;
    sock::Handle aside = sock::INVALID_HANDLE;
    NetStatus status =
        newcomer.aside ? endpoint.AcceptAside(aside, client) : endpoint.Accept(outcome, client);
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
        listenerResume = now.Get() + std::chrono::milliseconds(ACCEPT_RETRY_MS);
        return Outcome::GoOn;
    }
    acceptError.Report(0);
    if (aside != sock::INVALID_HANDLE) {
        Transport::News arrived(shown);
        transport->Arrived(aside, client, now, arrived);
        return Apply(arrived);
    }
    if (outcome == Accepted::Client) {
        // Each client's stream is framed from its own first byte, both ways:
        // a message the last client got only part of goes to this one whole.
        lines.Unsent();
        ShowNotice("Client " + sock::FormatEndpoint(client) + " connected");
        return Begin();
    } else if (outcome == Accepted::Refused && refusals.Admit(now.Get())) {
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
    return Begin();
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

void Chat::SumUpNotices(LazyNow& now)
{
    // Only a flood that holds notices has a deadline, and needs the time.
    if (int held = refusals.Deadline() ? refusals.Expire(now.Get()) : 0)
        ShowNotice(RefusedSummary(held, "more client"));
    if (int held = reminders.Deadline() ? reminders.Expire(now.Get()) : 0)
        ShowNotice(std::to_string(held) + " more \"" + END_REMINDER + "\" in the last second");
}

// The end key: a host says what ends it; a client leaves once what was
// typed has gone, or its time to go has passed.
void Chat::EndKeys(LazyNow& now)
{
    for (int presses = console.TakeEndPresses(); presses > 0; --presses) {
        if (reminders.Admit(now.Get()))
            ShowNotice(END_REMINDER);
    }
    if (console.LeaveAsked() && !leaveBy)
        leaveBy = now.Get() + LEAVE_LIMIT;
}

Chat::Outcome Chat::Leave(LazyNow& now)
{
    if (!leaveBy)
        return Outcome::GoOn;
    std::size_t waiting = lines.Lines() + console.WaitingLines();
    bool gone = waiting == 0 && sendWait == SendWait::Nothing;
    if (!gone && now.Get() < *leaveBy)
        return Outcome::GoOn;
    // Bytes the transport holds back are the rest of one line.
    if (!gone)
        ShowNotice("Not sent: " +
                   Counted(static_cast<int>(std::max<std::size_t>(waiting, 1)), "line"));
    exitStatus = 0;
    return Outcome::Stop;
}

// Typed lines go into the queue while they fit, and out while the peer
// takes them. A line that does not fit waits in the console, which reads
// no further meanwhile: nothing typed is dropped, and what waits is bounded.
Chat::Outcome Chat::QueueAndSend()
{
    for (;;) {
        while (const std::string* line = console.NextLine()) {
            if (!lines.Push(line->data(), line->size()))
                break;
            // Shown once, as typed, however many messages carry it.
            Show(LineKind::Sent, MakeVisible(*line));
            console.LineTaken();
        }
        if (lines.Empty() || !transport->Ready())
            return Outcome::GoOn;
        Outcome outcome = SendPending();
        // The queue went out whole: lines that waited for room go next,
        // rather than after a wait that nothing would end.
        if (outcome == Outcome::Stop || sendWait != SendWait::Nothing ||
            console.WaitingLines() == 0)
            return outcome;
    }
}

// What a full stream held back in the transport goes before any new line;
// until it can, the loop waits for room as it does for queued lines.
Chat::Outcome Chat::Flush()
{
    std::optional<NetStatus> flushed = transport->Flush();
    if (!flushed)
        return Outcome::GoOn;
    NetStatus status = *flushed;
    if (endpoint.State() == NetState::TcpConnected && EndsStream(status))
        return Failed(status);
    bool busy = StatusErrorNumber(status) == WsaError::WouldBlock;
    // Asked only about failures, so that a pass with nothing held back does
    // not make the queue's repeated failure look new.
    if (status != 0 && !busy && sendError.Report(status))
        ShowStatus(status);
    sendWait = status == 0 ? SendWait::Nothing : busy ? SendWait::Room : SendWait::Retry;
    return Outcome::GoOn;
}

Chat::Outcome Chat::SendPending()
{
    sendWait = SendWait::Nothing;
    while (!lines.Empty()) {
        std::int32_t count = lines.Size();
        bool connected = endpoint.State() == NetState::TcpConnected;
        NetStatus status = transport->Send(lines.Data(), count);
        // Whichever of send and receive sees the end first ends the
        // connection: a send may be the first, when lines go out while what
        // the peer sent before it reset is still being read. The line waits
        // for the next client.
        if (connected && EndsStream(status))
            return Failed(status);
        // A peer that takes its messages slowly fills the send buffer: the
        // lines wait for it, which is no failure to report.
        bool busy = StatusErrorNumber(status) == WsaError::WouldBlock;
        if (sendError.Report(status) && !busy)
            ShowStatus(status);
        lines.Sent(count);
        if (status != 0 || count == 0) {
            sendWait = busy || status == 0 ? SendWait::Room
                       : HasPeer()         ? SendWait::Retry
                                           : SendWait::Peer;
            return Outcome::GoOn;
        }
    }
    return Outcome::GoOn;
}

// On a terminal a pause in taking what is typed would look like a hang:
// the operator is told once, until every waiting line has gone.
void Chat::TellBacklog()
{
    std::size_t waiting = lines.Lines() + console.WaitingLines();
    if (waiting == 0) {
        backlogTold = false;
        return;
    }
    bool paused = console.InputOpen() && (console.WaitingLines() != 0 || lines.Full());
    if (backlogTold || !paused || !console.OnTerminal())
        return;
    backlogTold = true;
    ShowNotice("Waiting for the peer to take " + Counted(static_cast<int>(waiting), "line"));
}

platform::Waiting Chat::Plan(LazyNow now)
{
    platform::Waiting waiting;
    bool connecting = endpoint.State() == NetState::TcpConnecting;
    unsigned events = connecting ? platform::CONNECT : platform::READ;
    if (sendWait == SendWait::Room)
        events |= platform::WRITE;
    // The socket that carries the messages goes first (see Waiting).
    waiting.sockets.Add(endpoint.Handle(), events);
    if (listenerResume && *listenerResume <= now.Get()) {
        listenerResume.reset();
        // A client left waiting may not mark the listener again: Windows
        // signals a waiting connection once until accept is called.
        acceptDue = true;
    }
    if (!listenerResume)
        waiting.sockets.Add(endpoint.Listener(), platform::ACCEPT);
    transport->AddSockets(waiting.sockets);
    waiting.input = console.WantsInput(!lines.Full());

    Due due;
    due.sendFailing = sendWait == SendWait::Retry;
    due.connect = connectDeadline;
    due.listener = listenerResume;
    due.notices = Sooner(refusals.Deadline(), reminders.Deadline());
    due.leave = leaveBy;
    due.transport = transport->Due();
    waiting.timeoutMs = due.Nothing() ? -1 : WaitTimeoutMs(due, now.Get());
    return waiting;
}

int Chat::Run()
{
    // The first pass looks at the socket; later ones at what the wait saw.
    // A connect that finished at once is taken as one the wait saw end. A
    // client is accepted once the wait reports it, never ahead of that:
    // the first wait reports a client already there, and an accept taken
    // ahead of the listener's report can leave that report standing with
    // nothing behind it.
    Woken ready;
    ready.socket = true;
    ready.connected = IsClient() && endpoint.State() == NetState::TcpConnected;
    if (IsClient() && endpoint.State() == NetState::TcpConnecting)
        connectDeadline = Clock::now() + CONNECT_LIMIT;
    // A UDP client's socket carries bytes at once.
    if (IsClient() && setup.protocol == Protocol::Udp && Begin() == Outcome::Stop) {
        ShowGathered();
        return exitStatus;
    }

    for (;;) {
        LazyNow now;
        // Held notices are summed up before anything newer shows.
        SumUpNotices(now);
        Outcome outcome = Outcome::GoOn;
        if (ready.connected)
            outcome = ConnectDone();
        else if (connectDeadline && now.Get() >= *connectDeadline) {
            ShowStatus(MakeStatus(WsaError::TimedOut, NetErrorKind::Connect));
            exitStatus = 1;
            outcome = Outcome::Stop;
        }
        if (outcome == Outcome::GoOn && ready.aside.Size() != 0) {
            Transport::News news(shown);
            transport->Woken(ready.aside, now, news);
            outcome = Apply(news);
        }
        if (outcome == Outcome::GoOn && ready.listener &&
            endpoint.Listener() != sock::INVALID_HANDLE)
            outcome = AcceptClients(now);
        if (outcome == Outcome::GoOn && ready.socket && endpoint.State() != NetState::TcpConnecting)
            outcome = Receive(now);
        if (outcome == Outcome::GoOn) {
            Transport::News news(shown);
            transport->Expire(now, news);
            outcome = Apply(news);
        }
        if (!ShowGathered())
            return 1;
        if (outcome == Outcome::Stop)
            return exitStatus;

        if (ready.input) {
            console.ReadInput();
            EndKeys(now);
        }
        outcome = Flush();
        if (outcome == Outcome::GoOn)
            outcome = QueueAndSend();
        if (outcome == Outcome::GoOn)
            outcome = Leave(now);
        TellBacklog();
        if (!ShowGathered())
            return 1;
        if (outcome == Outcome::Stop)
            return exitStatus;

        // What the wait found is read for the sockets it was asked about:
        // the pass that follows may accept, reopen or drop one.
        const sock::Handle socket = endpoint.Handle();
        const sock::Handle listener = endpoint.Listener();
        platform::Ready found = wait(Plan(LazyNow()));
        ready.socket = found.sockets.Has(socket, platform::READ);
        ready.listener = found.sockets.Has(listener, platform::ACCEPT) || acceptDue;
        acceptDue = false;
        ready.connected = found.sockets.Has(socket, platform::CONNECT);
        ready.input = found.input;
        // Everything else the wait found is on the transport's own.
        ready.aside.Clear();
        for (std::size_t i = 0; i < found.sockets.Size(); ++i)
            if (found.sockets[i].socket != socket && found.sockets[i].socket != listener)
                ready.aside.Add(found.sockets[i].socket, found.sockets[i].events);
        console.Refresh();
        // Nobody would see what the chat shows any more.
        if (found.outputGone)
            return 1;
    }
}

}  // namespace

int RunChat(LoopEndpoint& endpoint, LoopConsole& console, const ChatSetup& setup,
            const LoopWait& wait)
{
    return Chat(endpoint, console, setup, wait).Run();
}
