// The tests' endpoints that hold no connection beside their one: nobody is
// ever taken aside, so none of these calls has a connection to act on.
#pragma once

#include "LoopEndpoint.h"

class EndpointWithoutAside : public LoopEndpoint {
public:
    NetStatus AcceptAside(sock::Handle& connection, sock::Address&) override
    {
        connection = sock::INVALID_HANDLE;
        return 0;
    }
    NetStatus ReceiveOn(sock::Handle, char*, std::int32_t& count) override
    {
        count = 0;
        return NOT_ASIDE;
    }
    NetStatus SendOn(sock::Handle, const char*, std::int32_t& count) override
    {
        count = 0;
        return NOT_ASIDE;
    }
    NetStatus ShutdownSending(sock::Handle) override { return NOT_ASIDE; }
    void CloseAside(sock::Handle) override {}
    void Promote(sock::Handle, const sock::Address&) override {}

private:
    static constexpr NetStatus NOT_ASIDE = MakeStatus(WsaError::NotSocket, NetErrorKind::General);
};
