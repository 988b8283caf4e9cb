// The host's --public beside its loop: the forwarding asked of the router
// (portmap's Mapper), the socket that wakes the wait when the mapper has
// something to show, and the ending signals, which end the host through
// the wait once the forwarding is removed.
#pragma once

#include <memory>

#include "ChatSetup.h"
#include "LoopEndpoint.h"
#include "Mapper.h"
#include "Net.h"
#include "Poller.h"
#include "Wake.h"

class PublicPort {
public:
    // What to ask for a host on endpoint: its port and protocol, whether
    // it is plain, its IPv6 address when it takes IPv6. CHAT_PUBLIC_LEASE
    // (seconds) sets the lease, for tests of its renewal.
    static portmap::Request RequestFor(const Net& endpoint, const ChatSetup& setup);

    explicit PublicPort(platform::Poller& poller) : poller(poller) {}
    // Removes the forwarding (bounded), and gives the ending signals back
    // to what had them; one caught meanwhile then ends the process.
    ~PublicPort();
    PublicPort(const PublicPort&) = delete;
    PublicPort& operator=(const PublicPort&) = delete;
    // Starts asking, and catches the ending signals; 0, or the socket
    // error of the wake-up, when nothing is asked.
    int Start(const portmap::Request& request);

    // The loop's wait, with the mapper's wake-up watched too: its lines
    // are shown on console as they come, and a caught signal ends the
    // process here, after the forwarding is removed.
    platform::Ready Wait(const platform::Waiting& waiting, LoopConsole& console);

private:
    void ShowLines(LoopConsole& console);

    platform::Poller& poller;
    Wake wake;
    std::unique_ptr<portmap::Mapper> mapper;
};
