// An endpoint that sends into a list and receives nothing, for the
// transports' tests: the test carries the bytes.
#pragma once

#include <string>
#include <vector>

#include "LoopEndpoint.h"

// Send fills a list that the test reads and empties, while the other calls report success and
// change nothing, so a transport under test meets no failure from its endpoint.
class StandInEndpoint final : public LoopEndpoint {
public:
    StandInEndpoint(NetRole role, sock::Address remote) : role(role), remote(remote) {}

    NetState State() const override { return state; }
    NetRole Role() const override { return role; }
    // No socket is opened for this number, so it must not reach a real socket call.
    sock::Handle Handle() const override { return 3; }
    sock::Handle Listener() const override { return sock::INVALID_HANDLE; }
    const sock::Address& Remote() const override { return remote; }
    NetStatus Receive(char*, std::int32_t& count, sock::Address&) override
    {
        count = 0;
        return 0;
    }
    NetStatus Send(const char* data, std::int32_t& count, const sock::Address& to) override
    {
        // The bytes are copied, so the caller may reuse its buffer at once. An unchanged count
        // tells it that everything went; a negative one must not be passed, as the cast would make
        // it huge.
        sent.push_back({std::string(data, static_cast<std::size_t>(count)), to});
        return 0;
    }
    NetStatus Accept(Accepted& outcome, sock::Address&) override
    {
        outcome = Accepted::None;
        return 0;
    }
    void DropClient() override {}
    NetStatus FinishConnect(bool) override { return 0; }
    NetStatus Reopen() override { return 0; }

    struct Datagram {
        std::string bytes;
        sock::Address to;
    };
    std::vector<Datagram> sent;
    NetState state = NetState::Udp;

private:
    NetRole role;
    sock::Address remote;
};
