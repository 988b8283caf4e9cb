#include "SecureTcpHost.h"

#include <algorithm>
#include <ctime>

#include "SecureTexts.h"

namespace {
secure::Now At(LazyNow& now)
{
    return secure::Now{now.Get(), static_cast<std::int64_t>(std::time(nullptr))};
}

// Reads taken from one connection in a pass: a handshake brings a frame
// or two, and a drain is bounded by its time, not by this.
constexpr int READS_PER_CONNECTION = 8;
}  // namespace

SecureTcpHost::SecureTcpHost(LoopEndpoint& endpoint, secure::Bytes prs)
    : StreamTransport(endpoint), host(prs)
{
}

SecureTcpHost::Connection* SecureTcpHost::Find(secure::TcpHost::Id id)
{
    auto it = std::find_if(connections.begin(), connections.end(),
                           [&](const Connection& c) { return c.id == id; });
    return it == connections.end() ? nullptr : &*it;
}

Transport::Newcomer SecureTcpHost::Waiting(LazyNow& now, News& news)
{
    Newcomer take;
    take.aside = true;
    if (host.PlaceFree())
        return take;
    secure::TcpHost::Output out;
    if (host.MakeRoom(At(now), out)) {
        Apply(out, now, news);  // "too many handshakes at once", and the close
        return take;
    }
    // A connection with its first frame ends within its handshake's time,
    // and a silent one may give way soon; a refused one holds no place.
    Newcomer wait;
    wait.taken = false;
    wait.retry = host.RoomAt();
    return wait;
}

void SecureTcpHost::Arrived(sock::Handle socket, const sock::Address& peer, LazyNow& now,
                            News& news)
{
    Connection connection;
    connection.id = ++last;
    connection.socket = socket;
    connection.peer = peer;
    connections.push_back(std::move(connection));
    secure::TcpHost::Output out;
    host.Accepted(last, ToEndpoint(peer), At(now), out);
    Apply(out, now, news);
    // A client sends its M1 as it connects, so it is mostly here already:
    // read now, it is judged before any newcomer can ask for its place.
    if (Connection* arrived = Find(last))
        Read(*arrived, now, news);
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
            case Kind::Chat:
                // The endpoint's client from here on, its stream framed on.
                endpoint.Promote(connection->socket, connection->peer);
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
        NetStatus status = endpoint.SendOn(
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
        return endpoint.ShutdownSending(connection.socket) == 0;
    }
    return true;
}

void SecureTcpHost::Close(secure::TcpHost::Id id)
{
    auto it = std::find_if(connections.begin(), connections.end(),
                           [&](const Connection& c) { return c.id == id; });
    if (it == connections.end())
        return;
    endpoint.CloseAside(it->socket);
    connections.erase(it);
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
    for (int read = 0; read < READS_PER_CONNECTION; ++read) {
        Connection* c = Find(id);
        if (c == nullptr)
            return;
        std::int32_t count = sizeof buffer;
        NetStatus status = endpoint.ReceiveOn(c->socket, buffer, count);
        if (status != 0)
            return End(id, news, now);  // closed, or reset: its place is free
        if (count == 0)
            return;
        if (c->drainEnds)
            continue;  // after a refusal whatever comes is dropped
        c->frames.Feed(secure::Bytes(reinterpret_cast<const std::uint8_t*>(buffer),
                                     static_cast<std::size_t>(count)));
        std::vector<std::uint8_t> body;
        // Each pass takes one whole frame of what was fed, so the bytes
        // bound the passes; a connection refused or ended takes no more.
        for (std::int32_t i = 0; i <= count; ++i) {
            c = Find(id);
            if (c == nullptr || c->drainEnds)
                break;
            secure::FrameResult result = c->frames.Next(body);
            if (result == secure::FrameResult::NeedMore)
                break;
            secure::TcpHost::Output out;
            if (result == secure::FrameResult::TooLong)
                host.Overlong(id, out);
            else
                host.Frame(id, body, out);
            Apply(out, now, news);
        }
        if (count < static_cast<std::int32_t>(sizeof buffer))
            return;
    }
}

void SecureTcpHost::AddSockets(platform::SocketEvents& sockets) const
{
    for (const Connection& c : connections)
        sockets.Add(c.socket, platform::READ | (c.outgoing.empty() ? 0u : platform::WRITE));
}

void SecureTcpHost::Woken(const platform::SocketEvents& found, LazyNow& now, News& news)
{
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

void SecureTcpHost::Reopened(LazyNow& now, News& news)
{
    if (stream.Open()) {
        stream.Stop();
        host.ChatEnded();
    }
    std::vector<Connection> gone = std::move(connections);
    connections.clear();
    for (const Connection& c : gone) {
        secure::TcpHost::Output out;
        host.Closed(c.id, out);
        Apply(out, now, news);  // its actions find no connection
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
    return due;
}
