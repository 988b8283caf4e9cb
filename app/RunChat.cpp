// The programs' endpoint and console behind the loop's faces.
#include "RunChat.h"

#include "MakeTransport.h"
#include "PublicPort.h"
#include "Startup.h"

namespace {

NetStatus ReopenHost(Net& net, const ChatSetup& setup)
{
    net.Close();
    return OpenHost(net, setup);
}

class NetEndpoint final : public LoopEndpoint {
public:
    NetEndpoint(Net& net, const ChatSetup& setup) : net(net), setup(setup) {}

    NetState State() const override { return net.State(); }
    NetRole Role() const override { return net.Role(); }
    sock::Handle Handle() const override { return net.Handle(); }
    sock::Handle Listener() const override { return net.Listener(); }
    const sock::Address& Remote() const override { return net.Remote(); }

    NetStatus Receive(char* buffer, std::int32_t& count, sock::Address& from) override
    {
        return net.Receive(buffer, count, from);
    }
    bool Holds() const override { return net.Holds(); }
    NetStatus Send(const char* data, std::int32_t& count, const sock::Address& to) override
    {
        return net.Send(data, count, to);
    }
    NetStatus Accept(Accepted& outcome, sock::Address& peer) override
    {
        return net.Accept(outcome, peer);
    }
    void DropClient() override { net.DropClient(); }
    NetStatus FinishConnect(bool ended) override { return net.FinishConnect(ended); }
    NetStatus Reopen() override { return ReopenHost(net, setup); }

private:
    Net& net;
    const ChatSetup& setup;
};

// The same endpoint's listener and the connections a TCP host's transport
// keeps beside its client.
class NetNewcomers final : public NewcomerEndpoint {
public:
    NetNewcomers(Net& net, const ChatSetup& setup) : net(net), setup(setup) {}

    sock::Handle Listener() const override { return net.Listener(); }
    NetStatus Accept(sock::Handle& connection, sock::Address& peer) override
    {
        return net.AcceptAside(connection, peer);
    }
    NetStatus Receive(sock::Handle connection, char* buffer, std::int32_t& count) override
    {
        return net.ReceiveOn(connection, buffer, count);
    }
    NetStatus Send(sock::Handle connection, const char* data, std::int32_t& count) override
    {
        return net.SendOn(connection, data, count);
    }
    NetStatus ShutdownSending(sock::Handle connection) override
    {
        return net.ShutdownSending(connection);
    }
    void Close(sock::Handle connection) override { net.CloseAside(connection); }
    void Promote(sock::Handle connection, const sock::Address& peer) override
    {
        net.Promote(connection, peer);
    }
    NetStatus Reopen() override { return ReopenHost(net, setup); }

private:
    Net& net;
    const ChatSetup& setup;
};

// The screen, and the transcript when there is one: both get each line
// with the same time.
class StandardConsole final : public LoopConsole {
public:
    StandardConsole(Console& console, Transcript* log) : console(console), log(log) {}

    bool Show(const std::vector<ShownLine>& lines) override
    {
        // Recorded first: whatever is on the screen is in the transcript
        // too, however the program ends the moment after.
        // The time is read only where it is written: a message on its way to
        // the screen is sooner there without.
        WallClock::time_point at{};
        if (log || console.Looks().timestamps)
            at = WallClock::now();
        bool recorded = !log || log->Record(lines, at);
        bool seen = console.Show(lines, at);
        if (!recorded) {
            // Said once; the chat matters more than its record.
            log = nullptr;
            seen = console.Show({{LineKind::Error, LOG_FAILED}}, at) && seen;
        }
        return seen;
    }
    // A transcript gives each line its time and kind: with one, every line
    // takes the way above.
    bool ShowsAsIs() const override { return !log && console.ShowsAsIs(); }
    bool ShowAsIs(std::string_view line) override { return console.ShowAsIs(line); }
    void ReadInput() override { console.ReadInput(); }
    const std::string* NextLine() const override { return console.NextLine(); }
    void LineTaken() override { console.LineTaken(); }
    std::size_t WaitingLines() const override { return console.WaitingLines(); }
    bool WantsInput(bool room) override { return console.WantsInput(room); }
    void Refresh() override { console.Refresh(); }
    bool InputOpen() const override { return console.InputOpen(); }
    bool LeaveAsked() const override { return console.LeaveAsked(); }
    int TakeEndPresses() override { return console.TakeEndPresses(); }
    bool OnTerminal() const override { return console.OnTerminal(); }

private:
    static constexpr const char* LOG_FAILED =
        "Log file write failed: the chat goes on without a transcript";
    Console& console;
    Transcript* log;
};

}  // namespace

int RunChat(Net& endpoint, Console& console, const ChatSetup& setup, Transcript* log, bool forward)
{
    NetEndpoint net(endpoint, setup);
    NetNewcomers newcomers(endpoint, setup);
    std::unique_ptr<Transport> transport = MakeTransport(net, newcomers, setup);
    StandardConsole standard(console, log);
    // The endpoint tells the poller of its sockets for as long as the chat
    // waits on them.
    platform::Poller poller;
    if (NetStatus status = endpoint.Watch(&poller)) {
        standard.Show({{LineKind::Error, DescribeError(status)}});
        endpoint.Watch(nullptr);
        return 1;
    }
    int exitStatus = 0;
    const LoopWait plain = [&poller](const platform::Waiting& waiting) {
        return poller.Wait(waiting);
    };
    if (forward) {
        // Removed on every way out of the loop, and by the ending signals.
        PublicPort forwarding(poller);
        if (int error = forwarding.Start(PublicPort::RequestFor(endpoint, setup)))
            standard.Show(
                {{LineKind::Error, DescribeError(MakeStatus(error, NetErrorKind::General))}});
        exitStatus = RunChat(
            net, standard, *transport, setup.protocol,
            [&](const platform::Waiting& waiting) { return forwarding.Wait(waiting, standard); });
    } else {
        exitStatus = RunChat(net, standard, *transport, setup.protocol, plain);
    }
    endpoint.Watch(nullptr);
    return exitStatus;
}
