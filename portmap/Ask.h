// What the worker asks each router protocol for, and what comes back: the
// faces of NatPmp.cpp and Upnp.cpp, which hold the libraries' calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Plan.h"
#include "Protocol.h"
#include "Texts.h"

namespace portmap {

struct Ask {
    Protocol protocol = Protocol::Udp;
    std::uint16_t port = 0;  // the host's, host byte order
    std::uint32_t lease = LEASE_SECONDS;
};

using Answer = std::variant<Mapping, Refusal>;

// NAT-PMP through libnatpmp, to the default gateway. Its calls do not
// block; each call here waits on its socket until an answer or until.
class NatPmp {
public:
    NatPmp();
    ~NatPmp();
    NatPmp(const NatPmp&) = delete;
    NatPmp& operator=(const NatPmp&) = delete;

    // The router's external address and a forwarding of ask's port, asking
    // for external port (the host's own at first, the granted one when
    // renewing).
    Answer Map(const Ask& ask, std::uint16_t external, Clock::time_point until);
    // Lifetime 0: the router drops the forwarding.
    void Remove(const Ask& ask, Clock::time_point until);

private:
    struct State;
    std::unique_ptr<State> state;
};

// UPnP IGD (v1 and v2) through miniupnpc, whose calls block: only the
// worker thread makes them.
class Upnp {
public:
    Upnp();
    ~Upnp();
    Upnp(const Upnp&) = delete;
    Upnp& operator=(const Upnp&) = delete;

    // One search for every device type, made once however often it is
    // asked for; true when an IGD answered.
    bool Discover(std::chrono::milliseconds searchFor);
    bool Found() const;
    Answer Map(const Ask& ask);
    // The same external port again, with the same lease.
    Answer Renew(const Ask& ask);
    void Remove(const Ask& ask);

    // An IPv6 pinhole to address (text) and ask's port, where the router
    // offers WANIPv6FirewallControl. Nothing when opened; the reason, or
    // an empty reason when none is offered.
    std::optional<std::string> OpenPinhole(const Ask& ask, const std::string& address);
    void RenewPinhole(const Ask& ask);
    void ClosePinhole();

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace portmap
