// A TCP host's endpoint and the newcomers its transport takes beside the
// client, for the transports' tests: each connection keeps what was sent
// on it and what was done to it, and the test says what its peer sends,
// how its socket takes sends, and who waits in the backlog. A call the
// real endpoint would make on a socket in no state for it (closed, gone
// with a restart, sending shut down) is kept as a fault.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LoopEndpoint.h"
#include "NewcomerEndpoint.h"

class NewcomerStandIn final : public LoopEndpoint, public NewcomerEndpoint {
public:
    struct Connection {
        sock::Address peer;
        // What its peer sends: one receive takes at most one of these, and
        // once they are read the stream ends if ended is set.
        std::deque<std::string> incoming;
        bool ended = false;
        // How sends are taken: at most chunk bytes a call, room bytes in
        // all before a send would block (none: no limit), and every send
        // failing with sendFailure once it is set.
        std::size_t chunk = std::numeric_limits<std::size_t>::max();
        std::optional<std::size_t> room;
        NetStatus sendFailure = 0;

        std::string sent;  // every byte taken, in order
        std::optional<std::size_t> sentAtShutdown;
        bool endReported = false;  // a receive said the stream ended
        bool endBeforeClose = false;
        bool closed = false;
        bool promoted = false;
        bool gone = false;  // the endpoint restarted with it open
    };

    // A newcomer from peer in the backlog, for the next accept; the test
    // may say first what it sends.
    sock::Handle Open(const sock::Address& peer)
    {
        sock::Handle handle = next++;
        connections[handle].peer = peer;
        backlog.push_back(handle);
        return handle;
    }
    Connection& operator[](sock::Handle handle) { return connections.at(handle); }

    NetState State() const override
    {
        return chat == sock::INVALID_HANDLE ? NetState::TcpWaiting : NetState::TcpConnected;
    }
    NetRole Role() const override { return NetRole::Host; }
    sock::Handle Handle() const override { return chat; }
    sock::Handle Listener() const override { return LISTENER; }
    const sock::Address& Remote() const override { return remote; }

    // The chat's own stream is the test's to read from: it hands what
    // comes straight to the transport.
    NetStatus Receive(char*, std::int32_t& count, sock::Address&) override
    {
        count = 0;
        return 0;
    }
    NetStatus Send(const char* data, std::int32_t& count, const sock::Address&) override
    {
        if (chat == sock::INVALID_HANDLE || !Usable(chat, "Send", true)) {
            count = 0;
            return MakeStatus(WsaError::NotConnected, NetErrorKind::General);
        }
        return Take(chat, data, count);
    }
    NetStatus Accept(Accepted& outcome, sock::Address&) override
    {
        outcome = Accepted::None;
        return 0;
    }
    void DropClient() override
    {
        if (chat != sock::INVALID_HANDLE && Usable(chat, "DropClient", true))
            connections[chat].closed = true;
        chat = sock::INVALID_HANDLE;
    }
    NetStatus Accept(sock::Handle& connection, sock::Address& peer) override
    {
        connection = sock::INVALID_HANDLE;
        if (acceptFailure != 0) {
            NetStatus failure = acceptFailure;
            acceptFailure = 0;
            return failure;
        }
        if (backlog.empty())
            return 0;
        connection = backlog.front();
        backlog.pop_front();
        peer = connections[connection].peer;
        return 0;
    }
    NetStatus Receive(sock::Handle handle, char* buffer, std::int32_t& count) override
    {
        const std::size_t capacity = static_cast<std::size_t>(count);
        count = 0;
        if (!Usable(handle, "Receive"))
            return NOT_SOCKET;
        Connection& c = connections[handle];
        if (c.endReported)
            faults.push_back("a receive after the end on " + std::to_string(handle));
        if (c.incoming.empty()) {
            if (!c.ended)
                return 0;
            c.endReported = true;
            return NET_REMOTE_CLOSED;
        }
        std::string& front = c.incoming.front();
        const std::size_t taken = std::min(capacity, front.size());
        std::memcpy(buffer, front.data(), taken);
        front.erase(0, taken);
        if (front.empty())
            c.incoming.pop_front();
        count = static_cast<std::int32_t>(taken);
        return 0;
    }
    NetStatus Send(sock::Handle handle, const char* data, std::int32_t& count) override
    {
        if (!Usable(handle, "Send")) {
            count = 0;
            return NOT_SOCKET;
        }
        return Take(handle, data, count);
    }
    NetStatus ShutdownSending(sock::Handle handle) override
    {
        if (!Usable(handle, "ShutdownSending"))
            return NOT_SOCKET;
        Connection& c = connections[handle];
        if (c.sentAtShutdown)
            faults.push_back("a second shutdown on " + std::to_string(handle));
        c.sentAtShutdown = c.sent.size();
        return 0;
    }
    void Close(sock::Handle handle) override
    {
        if (!Usable(handle, "Close"))
            return;
        Connection& c = connections[handle];
        c.closed = true;
        c.endBeforeClose = c.endReported;
    }
    void Promote(sock::Handle handle, const sock::Address& peer) override
    {
        if (!Usable(handle, "Promote"))
            return;
        if (chat != sock::INVALID_HANDLE)
            faults.push_back("a promotion while a chat is on");
        connections[handle].promoted = true;
        chat = handle;
        remote = peer;
    }
    NetStatus FinishConnect(bool) override { return 0; }
    // Every socket goes, as when the endpoint starts over on its port.
    NetStatus Reopen() override
    {
        ++reopens;
        for (auto& [handle, c] : connections)
            if (!c.closed)
                c.gone = true;
        backlog.clear();
        chat = sock::INVALID_HANDLE;
        return 0;
    }

    // Calls on sockets in no state for them, in the order they came.
    std::vector<std::string> faults;
    // The next accept fails so, once.
    NetStatus acceptFailure = 0;
    int reopens = 0;
    static constexpr sock::Handle LISTENER = 4;

private:
    static constexpr NetStatus NOT_SOCKET = MakeStatus(WsaError::NotSocket, NetErrorKind::General);

    // theChat: a call on the chat's own stream, which no aside call names.
    bool Usable(sock::Handle handle, const char* call, bool theChat = false)
    {
        auto it = connections.find(handle);
        const char* why = nullptr;
        if (it == connections.end())
            why = "no such connection";
        else if (it->second.gone)
            why = "gone with the restart";
        else if (it->second.closed)
            why = "closed";
        else if (it->second.promoted != theChat)
            why = theChat ? "not the chat" : "the chat's own";
        if (why != nullptr)
            faults.push_back(std::string(call) + " on " + std::to_string(handle) + ": " + why);
        return why == nullptr;
    }
    NetStatus Take(sock::Handle handle, const char* data, std::int32_t& count)
    {
        Connection& c = connections[handle];
        const std::size_t offered = static_cast<std::size_t>(count);
        count = 0;
        if (c.sentAtShutdown)
            faults.push_back("a send after the shutdown on " + std::to_string(handle));
        if (c.sendFailure != 0)
            return c.sendFailure;
        std::size_t taken = std::min(offered, c.chunk);
        if (c.room)
            taken = std::min(taken, *c.room);
        if (taken == 0 && offered != 0)
            return MakeStatus(WsaError::WouldBlock, NetErrorKind::General);
        c.sent.append(data, taken);
        if (c.room)
            *c.room -= taken;
        count = static_cast<std::int32_t>(taken);
        return 0;
    }

    std::map<sock::Handle, Connection> connections;
    std::deque<sock::Handle> backlog;
    sock::Handle next = 100;
    sock::Handle chat = sock::INVALID_HANDLE;
    sock::Address remote;
};
