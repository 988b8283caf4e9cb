#include "SecureTcpHost.h"

#include <algorithm>
#include <ctime>

#include "SecureTexts.h"
#include "WaitPlan.h"

namespace {
secure::Now At(LazyNow& now)
{
    return secure::Now{now.Get(), static_cast<std::int64_t>(std::time(nullptr))};
}

// Connections accepted in one pass, before the rest of the loop's turn.
constexpr int ACCEPTS_PER_PASS = 128;

// Reads taken from one connection in a pass: a handshake brings a frame
// or two, and a drain is bounded by its time, not by this.
constexpr int READS_PER_CONNECTION = 8;

// The pool for the descriptors a host may open: half of them at most,
// less a few for the listener, the places, the drains, the chat and the
// console.
std::size_t PoolFor(std::optional<std::size_t> descriptors)
{
    constexpr std::size_t OTHERS = 64;
    if (!descriptors)
        return SilentPool::CAPACITY;
    std::size_t half = *descriptors > OTHERS ? (*descriptors - OTHERS) / 2 : 1;
    return std::min(SilentPool::CAPACITY, std::max<std::size_t>(half, 1));
}
}  // namespace

SecureTcpHost::SecureTcpHost(LoopEndpoint& endpoint, NewcomerEndpoint& newcomers, secure::Bytes prs)
    : StreamTransport(endpoint),
      newcomers(newcomers),
      host(prs),
      silent(PoolFor(sock::RaiseSocketLimit()))
{
}

SecureTcpHost::Connection* SecureTcpHost::Find(secure::TcpHost::Id id)
{
    auto it = std::find_if(connections.begin(), connections.end(),
                           [&](const Connection& c) { return c.id == id; });
    return it == connections.end() ? nullptr : &*it;
}

void SecureTcpHost::AcceptAll(LazyNow& now, News& news)
{
    for (int taken = 0; taken < ACCEPTS_PER_PASS; ++taken) {
        sock::Handle socket = sock::INVALID_HANDLE;
        sock::Address peer;
        NetStatus status = newcomers.Accept(socket, peer);
        if (status != 0 && !AcceptPasses(status))
            return Restart(status, now, news);
        if (acceptError.Report(status))
            news.Error(DescribeError(status));
        if (status == 0 && socket == sock::INVALID_HANDLE)
            return;  // nobody waits
        Take(status, socket, peer, now, news);
        if (retry)
            return;
    }
    // Some may still wait, and a listener whose newcomers are not all
    // taken need not be marked again: the next pass goes on at once.
    retry = now.Get();
}

void SecureTcpHost::Take(NetStatus status, sock::Handle socket, const sock::Address& peer,
                         LazyNow& now, News& news)
{
    if (socket == sock::INVALID_HANDLE) {
        int error = StatusErrorNumber(status);
        if (error != WsaError::TooManySockets && error != WsaError::NoBuffers)
            return;
        // The newcomer stays in the backlog: a silent connection makes room
        // for it, or, with none, the next accept is tried a little later.
        std::optional<SilentPool::Id> evicted = silent.Evict();
        if (!evicted)
            retry = now.Get() + std::chrono::milliseconds(ACCEPT_RETRY_MS);
        return Drop(evicted, now, news);
    }
    Connection connection;
    connection.id = ++last;
    connection.socket = socket;
    connection.peer = peer;
    connections.push_back(std::move(connection));
    secure::TcpHost::Output out;
    host.Accepted(last, ToEndpoint(peer), At(now), out);
    Apply(out, now, news);
    Drop(silent.Admit(last, sock::SourceOf(peer)), now, news);
    // A client sends its M1 as it connects, so it is mostly here already.
    if (Connection* arrived = Find(last))
        Read(*arrived, now, news);
}

void SecureTcpHost::Drop(std::optional<SilentPool::Id> id, LazyNow& now, News& news)
{
    if (!id)
        return;
    secure::TcpHost::Output out;
    host.Drop(*id, out);
    Apply(out, now, news);
}

void SecureTcpHost::Apply(secure::TcpHost::Output& out, LazyNow& now, News& news)
{
    for (const secure::HostNotice& notice : out.notices)
        notices.Show(notice, now.Get(), news);
    std::vector<secure::TcpHost::Id> failed;
    for (secure::TcpHost::Action& action : out.actions) {
        Connection* connection = Find(action.id);
        if (connection == nullptr)
            continue;
        using Kind = secure::TcpHost::Action::Kind;
        switch (action.kind) {
            case Kind::Close: Close(action.id); continue;
            case Kind::Drop: {
                // One try: a stranger's full buffer is no reason to keep it.
                auto count = static_cast<std::int32_t>(action.bytes.size());
                newcomers.Send(connection->socket,
                               reinterpret_cast<const char*>(action.bytes.data()), count);
                Close(action.id);
                continue;
            }
            case Kind::Chat:
                // The endpoint's client from here on, its stream framed on.
                newcomers.Promote(connection->socket, connection->peer);
                frames = std::move(connection->frames);
                connections.erase(connections.begin() + (connection - connections.data()));
                stream.Reset();
                stream.Start(std::move(*out.chat), 1, 0);  // the confirmation is 0
                stream.Queue(action.bytes);
                continue;
            case Kind::Refuse: connection->drainEnds = now.Get() + DRAIN_TIME; break;
            case Kind::Send: break;
        }
        connection->outgoing.insert(connection->outgoing.end(), action.bytes.begin(),
                                    action.bytes.end());
        if (!Push(*connection))
            failed.push_back(action.id);
    }
    for (secure::TcpHost::Id id : failed)
        End(id, news, now);
}

bool SecureTcpHost::Push(Connection& connection)
{
    while (!connection.outgoing.empty()) {
        std::int32_t count = static_cast<std::int32_t>(connection.outgoing.size());
        NetStatus status = newcomers.Send(
            connection.socket, reinterpret_cast<const char*>(connection.outgoing.data()), count);
        connection.outgoing.erase(connection.outgoing.begin(), connection.outgoing.begin() + count);
        if (StatusErrorNumber(status) == WsaError::WouldBlock)
            return true;  // the rest goes when the wait finds room
        if (status != 0)
            return false;
        if (count == 0)
            return true;
    }
    // The refusal is all out: the client reads the end behind it.
    if (connection.drainEnds && !connection.shut) {
        connection.shut = true;
        return newcomers.ShutdownSending(connection.socket) == 0;
    }
    return true;
}

void SecureTcpHost::Close(secure::TcpHost::Id id)
{
    auto it = std::find_if(connections.begin(), connections.end(),
                           [&](const Connection& c) { return c.id == id; });
    if (it == connections.end())
        return;
    newcomers.Close(it->socket);
    connections.erase(it);
    silent.Remove(id);
}

void SecureTcpHost::End(secure::TcpHost::Id id, News& news, LazyNow& now)
{
    secure::TcpHost::Output out;
    host.Closed(id, out);
    Apply(out, now, news);
    Close(id);
}

void SecureTcpHost::Read(Connection& connection, LazyNow& now, News& news)
{
    const secure::TcpHost::Id id = connection.id;
    char buffer[RECEIVE_BUFFER_SIZE];
    std::int32_t fed = 0;
    // Read until nothing is left, not only until a read comes short: a
    // client that gave up in the backlog left its M1 and its end together,
    // and the end is read before the M1 is answered.
    for (int read = 0; read < READS_PER_CONNECTION; ++read) {
        std::int32_t count = sizeof buffer;
        NetStatus status = newcomers.Receive(connection.socket, buffer, count);
        if (status != 0)
            return End(id, news, now);  // closed, or reset: its place is free
        if (count == 0)
            break;
        if (connection.drainEnds)
            continue;  // after a refusal whatever comes is dropped
        connection.frames.Feed(secure::Bytes(reinterpret_cast<const std::uint8_t*>(buffer),
                                             static_cast<std::size_t>(count)));
        fed += count;
    }
    if (fed > 0)
        Judge(id, fed, now, news);
}

void SecureTcpHost::Judge(secure::TcpHost::Id id, std::int32_t count, LazyNow& now, News& news)
{
    std::vector<std::uint8_t> body;
    // Each pass takes one whole frame of what was fed, so the bytes bound
    // the passes; a connection refused or ended takes no more.
    for (std::int32_t i = 0; i <= count; ++i) {
        Connection* c = Find(id);
        if (c == nullptr || c->drainEnds)
            return;
        secure::FrameResult result = c->frames.Next(body);
        if (result == secure::FrameResult::NeedMore)
            return;
        silent.Remove(id);  // a first frame came: no longer silent
        secure::TcpHost::Output out;
        if (result == secure::FrameResult::TooLong)
            host.Overlong(id, out);
        else
            host.Frame(id, body, out);
        Apply(out, now, news);
    }
}

void SecureTcpHost::AddSockets(platform::SocketEvents& sockets) const
{
    // Always, even while accepting waits: the listener stays this
    // transport's, and the loop takes none of its newcomers.
    sockets.Add(newcomers.Listener(), platform::ACCEPT);
    // The wait watches a few dozen sockets at most: those in their
    // handshake or draining first, then the newest silent ones; the rest
    // are swept.
    for (const Connection& c : connections)
        if (!silent.Holds(c.id))
            sockets.Add(c.socket, platform::READ | (c.outgoing.empty() ? 0u : platform::WRITE));
    for (auto c = connections.rbegin(); c != connections.rend(); ++c)
        if (silent.Holds(c->id) && !sockets.Add(c->socket, platform::READ))
            break;
}

bool SecureTcpHost::Unwatched() const
{
    return connections.size() + 2 > platform::SOCKETS_MAX;
}

void SecureTcpHost::Sweep(LazyNow& now, News& news)
{
    if (!Unwatched() || (sweepAt && *sweepAt > now.Get()))
        return;
    sweepAt = now.Get() + SWEEP_TIME;
    std::vector<secure::TcpHost::Id> ids;
    for (const Connection& c : connections)
        if (silent.Holds(c.id))
            ids.push_back(c.id);
    for (secure::TcpHost::Id id : ids)
        if (Connection* c = Find(id))
            Read(*c, now, news);
}

void SecureTcpHost::Woken(const platform::SocketEvents& found, LazyNow& now, News& news)
{
    if (found.Has(newcomers.Listener(), platform::ACCEPT) && (!retry || *retry <= now.Get())) {
        retry.reset();
        AcceptAll(now, news);
    }
    std::vector<secure::TcpHost::Id> ids;
    for (const Connection& c : connections)
        ids.push_back(c.id);
    for (secure::TcpHost::Id id : ids) {
        Connection* c = Find(id);
        if (c == nullptr)
            continue;
        unsigned events = found.Of(c->socket);
        if ((events & platform::WRITE) != 0 && !Push(*c)) {
            End(id, news, now);
            continue;
        }
        if ((events & platform::READ) != 0)
            Read(*c, now, news);
    }
}

void SecureTcpHost::Restart(NetStatus failure, LazyNow& now, News& news)
{
    news.Error(DescribeError(failure));
    if (stream.Open()) {
        stream.Stop();
        host.ChatEnded();
    }
    std::vector<Connection> gone = std::move(connections);
    connections.clear();
    for (const Connection& c : gone) {
        silent.Remove(c.id);
        secure::TcpHost::Output out;
        host.Closed(c.id, out);
        Apply(out, now, news);  // its actions find no connection
    }
    retry.reset();
    if (NetStatus status = newcomers.Reopen()) {
        news.Error(DescribeError(status));
        news.verdict = Verdict::Fail;
    }
}

void SecureTcpHost::Received(char* data, std::int32_t count, const sock::Address&, LazyNow&,
                             News& news)
{
    if (!stream.Open())
        return;
    frames.Feed(secure::Bytes(reinterpret_cast<const std::uint8_t*>(data),
                              static_cast<std::size_t>(count)));
    std::vector<std::uint8_t> body;
    for (std::int32_t i = 0; i <= count && news.verdict == Verdict::GoOn; ++i) {
        secure::FrameResult result = frames.Next(body);
        if (result == secure::FrameResult::NeedMore)
            return;
        // Over a stream a frame that fails loses the boundaries for good.
        if (result == secure::FrameResult::TooLong || !stream.Take(body, news)) {
            news.Notice(DroppedText(1));
            return EndChat(news);
        }
    }
}

void SecureTcpHost::EndChat(News& news)
{
    stream.Stop();
    host.ChatEnded();
    news.verdict = Verdict::DropClient;
}

bool SecureTcpHost::Lost(LazyNow&, News&)
{
    if (stream.Open()) {
        stream.Stop();
        host.ChatEnded();
    }
    return false;  // the loop says the client went, as in a plain chat
}

void SecureTcpHost::Expire(LazyNow& now, News& news)
{
    // What a flood held goes before anything newer.
    notices.SumUp(now.Get(), news);
    if (retry && *retry <= now.Get()) {
        retry.reset();
        AcceptAll(now, news);
    }
    Sweep(now, news);
    secure::TcpHost::Output out;
    host.Expire(At(now), out);
    Apply(out, now, news);
    std::vector<secure::TcpHost::Id> drained;
    for (const Connection& c : connections)
        if (c.drainEnds && *c.drainEnds <= now.Get())
            drained.push_back(c.id);
    for (secure::TcpHost::Id id : drained)
        End(id, news, now);
}

Deadline SecureTcpHost::Due() const
{
    Deadline due = Sooner(host.Deadline(), notices.Due());
    for (const Connection& c : connections)
        due = Sooner(due, c.drainEnds);
    due = Sooner(due, retry);
    if (Unwatched())
        due = Sooner(due, sweepAt ? *sweepAt : LazyNow::Clock::time_point{});
    return due;
}
