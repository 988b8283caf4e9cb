// What the chat loop needs of its endpoint, and of its console: narrow
// faces, so that what carries the messages (the socket, or a layer over
// it) and what shows them can change, or be stood in for by a test,
// without the loop knowing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "LineFormat.h"
#include "Net.h"

// The calls mean what they mean on Net.
class LoopEndpoint {
public:
    virtual ~LoopEndpoint() = default;

    virtual NetState State() const = 0;
    virtual NetRole Role() const = 0;
    virtual sock::Handle Handle() const = 0;
    virtual sock::Handle Listener() const = 0;
    virtual const sock::Address& Remote() const = 0;

    virtual NetStatus Receive(char* buffer, std::int32_t& count, sock::Address& from) = 0;
    virtual NetStatus Send(const char* data, std::int32_t& count, const sock::Address& to) = 0;
    virtual NetStatus Accept(Accepted& outcome, sock::Address& peer) = 0;
    virtual void DropClient() = 0;
    virtual NetStatus AcceptAside(sock::Handle& connection, sock::Address& peer) = 0;
    virtual NetStatus ReceiveOn(sock::Handle connection, char* buffer, std::int32_t& count) = 0;
    virtual NetStatus SendOn(sock::Handle connection, const char* data, std::int32_t& count) = 0;
    virtual NetStatus ShutdownSending(sock::Handle connection) = 0;
    virtual void CloseAside(sock::Handle connection) = 0;
    virtual void Promote(sock::Handle connection, const sock::Address& peer) = 0;
    virtual NetStatus FinishConnect(bool ended) = 0;
    // A host whose socket is no longer usable starts over on its port as at
    // start; on failure it is left closed.
    virtual NetStatus Reopen() = 0;
};

// The calls mean what they mean on Console.
class LoopConsole {
public:
    virtual ~LoopConsole() = default;

    virtual bool Show(const std::vector<ShownLine>& lines) = 0;
    virtual bool ShowsAsIs() const = 0;
    virtual bool ShowAsIs(std::string_view line) = 0;
    virtual void ReadInput() = 0;
    virtual const std::string* NextLine() const = 0;
    virtual void LineTaken() = 0;
    virtual std::size_t WaitingLines() const = 0;
    virtual bool WantsInput(bool room) = 0;
    virtual void Refresh() = 0;
    virtual bool InputOpen() const = 0;
    virtual bool LeaveAsked() const = 0;
    virtual int TakeEndPresses() = 0;
    virtual bool OnTerminal() const = 0;
};
