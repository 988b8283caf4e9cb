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
// Reads a pass needs no more: a datagram with none held behind it (see
// LoopEndpoint::Holds), or a stream read that did not fill the buffer,
// took what was there. Reading on until the socket says it has nothing
// would cost every message a second, empty read.
bool TookAll(Protocol protocol, std::int32_t count, std::int32_t capacity, bool held)
{
    return protocol == Protocol::Udp ? !held : count < capacity;
}

class Chat final : private TypedLines {
public:
    Chat(LoopEndpoint& endpoint, LoopConsole& console, Transport& transport, Protocol protocol,
         const LoopWait& wait)
        : endpoint(endpoint), console(console), protocol(protocol), wait(wait), transport(transport)
    {
    }

    int Run();

private:
    enum class Outcome { GoOn, Stop };

    bool IsClient() const { return endpoint.Role() == NetRole::Client; }
    std::size_t Waiting() const override { return lines.Lines() + console.WaitingLines(); }
    // A TCP host between clients, and a UDP host that nobody has written to
    // yet, have nobody to send to.
    bool HasPeer() const
    {
        if (IsClient())
            return true;
        if (protocol == Protocol::Tcp)
            return endpoint.State() == NetState::TcpConnected;
        return transport.HasPeer();
    }
    void Show(LineKind kind, std::string text) { shown.push_back({kind, std::move(text)}); }
    void ShowStatus(NetStatus status) { Show(LineKind::Error, DescribeError(status)); }
    void ShowNotice(const std::string& text) { Show(LineKind::Notice, "* " + text); }
    // An error that a stranger can bring about again at will shows a few
    // times a second, and is summed up after.
    void ShowCoalesced(NetStatus status, LazyNow& now)
    {
        if (errors.Admit(status, now.Get()))
            ShowStatus(status);
    }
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
    void SumUpNewcomers(Accepted outcome, int held);
    Outcome Flush();
    int Ended();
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
        platform::SocketEvents own;  // the transport's own sockets
    };

    LoopEndpoint& endpoint;
    LoopConsole& console;
    Protocol protocol;
    const LoopWait& wait;
    // What carries the messages, between the endpoint and the rest of the
    // loop.
    Transport& transport;
    LineQueue lines;
    RepeatedError sendError;
    RepeatedError acceptError;
    // What a stranger can bring about at will, coalesced: newcomers
    // (clients refused, and over plain TCP clients taken in, who may
    // leave at once to come again) and error lines by their status.
    NoticeFlood<Accepted> newcomers;
    NoticeFlood<NetStatus> errors;
    // The client connected now, while its notice is held in a summary.
    std::optional<sock::Address> clientUntold;
    // Presses of the end key at a host, which runs until Ctrl-C.
    NoticeFlood<> reminders;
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
    // The transport waits on the listener itself, and takes its newcomers.
    bool listenerTaken = false;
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
        case Transport::Verdict::Fail: exitStatus = 1; return Outcome::Stop;
    }
    return Outcome::GoOn;
}

// The chat ends here: the transport's last words, then the status.
int Chat::Ended()
{
    Transport::News news(shown, this);
    transport.Ending(news);
    ShowGathered();
    return exitStatus;
}

Chat::Outcome Chat::Begin()
{
    Transport::News news(shown, this);
    LazyNow now;
    transport.Begin(now, news);
    return Apply(news);
}

// A receive failed, or a send found the stream ended.
Chat::Outcome Chat::Failed(NetStatus status)
{
    LazyNow now;
    {
        // What the transport held is shown, and a client whose connection
        // ended before it could carry the chat says why.
        Transport::News news(shown, this);
        if (transport.Lost(now, news))
            return Apply(news);
    }
    // A datagram too large, or a TCP client that leaves, is anyone's to
    // send again at once.
    ShowCoalesced(status, now);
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

Chat::Outcome Chat::Receive(LazyNow& now)
{
    for (int read = 0; read < READS_PER_PASS && endpoint.Handle() != sock::INVALID_HANDLE; ++read) {
        // A datagram larger than the transport takes is reported, not cut.
        const std::int32_t capacity = transport.ReceiveMax();
        std::int32_t count = capacity;
        sock::Address from;
        NetStatus status = endpoint.Receive(receiveBuffer, count, from);
        if (status != 0)
            return Failed(status);
        if (count == 0)
            break;
        Transport::News news(shown, this);
        transport.Received(receiveBuffer, count, from, now, news);
        if (news.whole && !ShowAsIs(*news.whole))
            news.Message(*news.whole);
        // A connection the transport ended has no more to read.
        bool dropped = news.verdict == Transport::Verdict::DropClient;
        if (Apply(news) == Outcome::Stop)
            return Outcome::Stop;
        if (dropped)
            break;
        if (TookAll(protocol, count, capacity, endpoint.Holds()))
            break;
    }
    return Outcome::GoOn;
}

std::string ConnectedText(const sock::Address& client)
{
    return "Client " + sock::FormatEndpoint(client) + " connected";
}

Chat::Outcome Chat::AcceptClients(LazyNow& now)
{
    Accepted outcome = Accepted::None;
    sock::Address client;
    NetStatus status = endpoint.Accept(outcome, client);
    if (status != 0 && !AcceptPasses(status)) {
        ShowStatus(status);
        if (!Reopen()) {
            exitStatus = 1;
            return Outcome::Stop;
        }
        return Outcome::GoOn;
    }
    if (status != 0) {
        // Shown once until an accept succeeds; strangers who fill the
        // descriptors again after each success are coalesced too.
        if (acceptError.Report(status))
            ShowCoalesced(status, now);
        // The client stays queued and the listener readable: look again
        // later rather than at once.
        listenerResume = now.Get() + std::chrono::milliseconds(ACCEPT_RETRY_MS);
        return Outcome::GoOn;
    }
    acceptError.Report(0);
    if (outcome == Accepted::None)
        return Outcome::GoOn;
    bool told = newcomers.Admit(outcome, now.Get());
    if (outcome == Accepted::Refused) {
        if (told)
            ShowNotice("Refused a second client from " + sock::FormatEndpoint(client));
        return Outcome::GoOn;
    }
    // Each client's stream is framed from its own first byte, both ways: a
    // message the last client got only part of goes to this one whole.
    lines.Unsent();
    clientUntold.reset();
    if (told)
        ShowNotice(ConnectedText(client));
    else
        clientUntold = client;
    return Begin();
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
    // Newcomers go last, so that the client connected now is the last
    // line.
    if (errors.Deadline()) {
        for (const NoticeFlood<NetStatus>::Held& held : errors.Expire(now.Get()))
            ShowNotice(MoreSummary(held.count, DescribeError(held.kind)));
    }
    if (reminders.Deadline()) {
        for (const NoticeFlood<>::Held& held : reminders.Expire(now.Get()))
            ShowNotice(MoreSummary(held.count, END_REMINDER));
    }
    if (newcomers.Deadline()) {
        for (const NoticeFlood<Accepted>::Held& held : newcomers.Expire(now.Get()))
            SumUpNewcomers(held.kind, held.count);
    }
}

// The client connected now is named by itself, after those that came and
// went: the operator's next line goes to it.
void Chat::SumUpNewcomers(Accepted outcome, int held)
{
    if (outcome == Accepted::Refused)
        return ShowNotice(RefusedSummary(held, "more client"));
    bool untold = clientUntold && endpoint.State() == NetState::TcpConnected;
    if (int gone = untold ? held - 1 : held)
        ShowNotice(ConnectedSummary(gone));
    if (untold)
        ShowNotice(ConnectedText(*clientUntold));
    clientUntold.reset();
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
    bool sent = waiting == 0 && sendWait == SendWait::Nothing;
    // What was sent may still wait for the peer's word that it came; the
    // transport says at the end what did not.
    bool gone = sent && transport.Delivered();
    if (!gone && now.Get() < *leaveBy)
        return Outcome::GoOn;
    // Bytes the transport holds back are the rest of one line.
    if (!sent)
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
        if (lines.Empty() || !transport.Ready())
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
    std::optional<NetStatus> flushed = transport.Flush();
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
        NetStatus status = transport.Send(lines.Data(), count);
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
    transport.AddSockets(waiting.sockets);
    // A listener the transport waits on is its own to accept from.
    listenerTaken = waiting.sockets.Of(endpoint.Listener()) != 0;
    if (!listenerResume && !listenerTaken)
        waiting.sockets.Add(endpoint.Listener(), platform::ACCEPT);
    waiting.input = console.WantsInput(!lines.Full());

    Due due;
    due.sendFailing = sendWait == SendWait::Retry;
    due.connect = connectDeadline;
    due.listener = listenerResume;
    due.notices = Sooner(Sooner(newcomers.Deadline(), errors.Deadline()), reminders.Deadline());
    due.leave = leaveBy;
    due.transport = transport.Due();
    waiting.timeoutMs = due.Nothing() ? -1 : WaitTimeoutMs(due, now.Get());
    // What the endpoint holds, the wait would not report.
    if (endpoint.Holds())
        waiting.timeoutMs = 0;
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
    if (IsClient() && protocol == Protocol::Udp && Begin() == Outcome::Stop) {
        return Ended();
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
        if (outcome == Outcome::GoOn && ready.own.Size() != 0) {
            Transport::News news(shown, this);
            transport.Woken(ready.own, now, news);
            outcome = Apply(news);
        }
        if (outcome == Outcome::GoOn && ready.listener &&
            endpoint.Listener() != sock::INVALID_HANDLE)
            outcome = AcceptClients(now);
        if (outcome == Outcome::GoOn && ready.socket && endpoint.State() != NetState::TcpConnecting)
            outcome = Receive(now);
        if (outcome == Outcome::GoOn) {
            Transport::News news(shown, this);
            transport.Expire(now, news);
            outcome = Apply(news);
        }
        if (!ShowGathered())
            return 1;
        if (outcome == Outcome::Stop)
            return Ended();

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
            return Ended();

        // What the wait found is read for the sockets it was asked about:
        // the pass that follows may accept, reopen or drop one.
        const sock::Handle socket = endpoint.Handle();
        const sock::Handle listener = endpoint.Listener();
        platform::Ready found = wait(Plan(LazyNow()));
        ready.socket = found.sockets.Has(socket, platform::READ) || endpoint.Holds();
        ready.listener =
            !listenerTaken && (found.sockets.Has(listener, platform::ACCEPT) || acceptDue);
        acceptDue = false;
        ready.connected = found.sockets.Has(socket, platform::CONNECT);
        ready.input = found.input;
        // Everything else the wait found is on the transport's own.
        ready.own.Clear();
        for (std::size_t i = 0; i < found.sockets.Size(); ++i)
            if (found.sockets[i].socket != socket &&
                (listenerTaken || found.sockets[i].socket != listener))
                ready.own.Add(found.sockets[i].socket, found.sockets[i].events);
        console.Refresh();
        // Nobody would see what the chat shows any more.
        if (found.outputGone)
            return 1;
    }
}

}  // namespace

int RunChat(LoopEndpoint& endpoint, LoopConsole& console, Transport& transport, Protocol protocol,
            const LoopWait& wait)
{
    return Chat(endpoint, console, transport, protocol, wait).Run();
}
