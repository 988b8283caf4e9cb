/*
 * Turns the outcome of asking a router into the text shown for it. A numeric result code first
 * becomes a reason, which a Refusal or an optional string carries into the line for a failure; a
 * granted mapping becomes one or more lines, depending on whether its address can be reached. No
 * state is kept between calls, so their order is free.
 */
#include "Texts.h"

#include "Reach.h"

namespace portmap {

namespace {

// Takes the highest byte first, so host byte order is required: 0xcb007107 gives 203.0.113.7.
std::string Dotted(std::uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xff) + "." +
           std::to_string((ip >> 8) & 0xff) + "." + std::to_string(ip & 0xff);
}

}  // namespace

std::vector<Line> MappedLines(const Mapping& mapping, bool plain)
{
    const std::string address = Dotted(mapping.external);
    std::vector<Line> lines;
    // An external of 0 also ends here, being in 0/8; Upnp::Renew leaves it so in the mapping it
    // returns.
    if (!ReachableFromOutside(mapping.external)) {
        // The router took the mapping, but sits behind another NAT (or
        // names an address of its own network): handing the address out
        // would only send a friend nowhere.
        lines.push_back({true, "* The router forwarded the port, but its address " + address +
                                   " cannot be reached from outside: a friend outside cannot "
                                   "reach this host"});
        return lines;
    }
    lines.push_back(
        {false, "Server public address is: " + address + ":" + std::to_string(mapping.port)});
    if (plain) {
        lines.push_back({true,
                         "* Anyone on the internet can reach this host; plain mode is not "
                         "encrypted (--secure is)"});
    }
    // Independent of plain: a plain host with a permanent mapping gets three lines, address first.
    if (mapping.lifetime == 0) {
        lines.push_back({true,
                         "* The router forwards the port for good: if this host crashes, "
                         "the forwarding stays until the router is reset"});
    }
    return lines;
}

Line NotForwardedLine(const Refusal& refusal)
{
    // The reason is ignored unless answered is set, so a default Refusal reads as no answer.
    const std::string why = refusal.answered ? refusal.reason : "no UPnP or NAT-PMP answer";
    return {true, "* The router did not forward the port: " + why};
}

Line NoPinholeLine(const std::optional<std::string>& reason)
{
    if (!reason)
        return {true,
                "* The router offers no IPv6 pinhole: a friend outside cannot reach this "
                "host over IPv6"};
    return {true, "* The router did not open an IPv6 pinhole: " + *reason};
}

std::string NatPmpReason(int resultCode)
{
    switch (resultCode) {
        case 1: return "NAT-PMP version not supported (a PCP-only router?)";
        case 2: return "NAT-PMP mapping not authorized";
        case 3: return "NAT-PMP network failure (the router has no external address)";
        case 4: return "NAT-PMP out of resources";
        case 5: return "NAT-PMP operation not supported";
        default: return "NAT-PMP result " + std::to_string(resultCode);
    }
}

// Negative codes are handled before the table lookup: Upnp::Map passes -4 for an address it cannot
// parse, giving "no usable UPnP answer (-4)". A listed code gets its number and text, as in "UPnP
// error 606, not authorized"; an unlisted one keeps the bare number.
std::string UpnpReason(int errorCode)
{
    struct Known {
        int code;
        const char* text;
    };
    static constexpr Known KNOWN[] = {
        {402, "invalid arguments"},
        {501, "action failed"},
        {606, "not authorized"},
        {718, "the port is forwarded to another host"},
        {724, "external and internal ports must be the same"},
        {725, "only permanent forwardings are supported"},
        {726, "the remote host must be any"},
        {727, "the external port must be any"},
        {728, "no port forwardings are available"},
        {729, "the forwarding conflicts with another mechanism"},
    };
    // miniupnpc's own: no HTTP answer, or none it could read.
    if (errorCode < 0)
        return "no usable UPnP answer (" + std::to_string(errorCode) + ")";
    for (const Known& known : KNOWN) {
        if (known.code == errorCode)
            return "UPnP error " + std::to_string(errorCode) + ", " + known.text;
    }
    return "UPnP error " + std::to_string(errorCode);
}

}  // namespace portmap
