// What the host shows of its router's forwarding, and why there is none:
// the lines alone, with no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace portmap {

// How the router was asked.
enum class Via { NatPmp, Upnp };

// A forwarding the router made. ip and port in host byte order.
struct Mapping {
    Via via = Via::NatPmp;
    std::uint32_t external = 0;
    std::uint16_t port = 0;      // the external port, which may not be the one asked
    std::uint32_t lifetime = 0;  // seconds; 0 is for good
};

// A router's answer that made no forwarding: none at all, or its refusal.
struct Refusal {
    bool answered = false;
    std::string reason;  // the router's own, when it answered
};

// A line the host shows: a notice ("* ...") or a line like its address
// lines.
struct Line {
    bool notice = false;
    std::string text;
    bool operator==(const Line&) const = default;
};

// "Server public address is: 203.0.113.7:48161", or the notice that the
// address cannot be reached from outside; then, for a plain host, the
// warning that anyone can reach it; and for a lease for good, that a crash
// would leave it.
std::vector<Line> MappedLines(const Mapping& mapping, bool plain);

// "* The router did not forward the port: " and the router's reason, or
// "no UPnP or NAT-PMP answer" when none answered.
Line NotForwardedLine(const Refusal& refusal);

// An IPv6 host's: the router offers no IPv6 pinhole, or refused one.
Line NoPinholeLine(const std::optional<std::string>& reason);

// Why NAT-PMP made no mapping (RFC 6886's result codes).
std::string NatPmpReason(int resultCode);
// Why UPnP's AddPortMapping failed (its error codes).
std::string UpnpReason(int errorCode);

}  // namespace portmap
