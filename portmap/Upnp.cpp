// UPnP IGD v1 and v2 through miniupnpc: one search for every device type,
// the IGD it finds (connected or not), AddPortMapping with the lease plan's
// answers to 725 and 718, and IGDv2's IPv6 pinholes.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include <cstdlib>
#include <cstring>

#include "Ask.h"

namespace portmap {

struct Upnp::State {
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = {};  // this host's address on the IGD's network
    bool found = false;
    bool searched = false;  // once: a second search would find nothing more
    int version = 1;        // of the IGD's WANIPConnection
    // What was granted, for the renewal and the removal.
    std::uint16_t external = 0;
    bool permanent = false;
    char pinhole[8] = {};  // the pinhole's unique id, empty when none
};

namespace {

// IGDv2 and v1 and their WAN connection services, in one search.
const char* const SEARCHED[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:service:WANIPConnection:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
    nullptr,
};

const char* ProtocolName(const Ask& ask)
{
    return ask.protocol == Protocol::Tcp ? "TCP" : "UDP";
}

const char* DESCRIPTION = "chat-server";

}  // namespace

Upnp::Upnp() : state(std::make_unique<State>())
{
}

Upnp::~Upnp()
{
    if (state->found)
        FreeUPNPUrls(&state->urls);
}

bool Upnp::Discover(std::chrono::milliseconds searchFor)
{
    if (state->searched)
        return state->found;
    state->searched = true;
    int error = 0;
    // No minissdpd socket path: its default is tried, which fails at once
    // where there is none. Source port any, IPv4, TTL 2, every type.
    UPNPDev* devices = upnpDiscoverDevices(SEARCHED, static_cast<int>(searchFor.count()), nullptr,
                                           nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 1);
    if (!devices)
        return false;
    // 1 is an IGD that says it is connected; 2 one that says it is not,
    // which miniupnpc 2.2.4 also says of one whose external address is in a
    // reserved block. Such an IGD is used: whether it answers and maps
    // decides, and the address rule decides what is shown.
    int valid =
        UPNP_GetValidIGD(devices, &state->urls, &state->data, state->lan, sizeof state->lan);
    freeUPNPDevlist(devices);
    if (valid == 1 || valid == 2) {
        state->found = true;
        state->version =
            std::strstr(state->data.first.servicetype, "WANIPConnection:2") != nullptr ? 2 : 1;
    } else if (valid != 0) {
        FreeUPNPUrls(&state->urls);
    }
    return state->found;
}

bool Upnp::Found() const
{
    return state->found;
}

Answer Upnp::Map(const Ask& ask)
{
    const char* control = state->urls.controlURL;
    const char* service = state->data.first.servicetype;
    char address[40] = {};
    int error = UPNP_GetExternalIPAddress(control, service, address);
    in_addr external{};
    if (error != 0 || inet_pton(AF_INET, address, &external) != 1)
        return Refusal{true, UpnpReason(error != 0 ? error : -4)};

    const std::string internal = std::to_string(ask.port);
    const std::string lease = std::to_string(ask.lease);
    std::uint16_t port = ask.port;
    bool permanent = false;
    bool any = false;
    for (int tries = 1;; ++tries) {
        const std::string asked = std::to_string(port);
        char reserved[8] = {};
        const char* duration = permanent ? "0" : lease.c_str();
        error =
            any ? UPNP_AddAnyPortMapping(control, service, asked.c_str(), internal.c_str(),
                                         state->lan, DESCRIPTION, ProtocolName(ask), nullptr,
                                         duration, reserved)
                : UPNP_AddPortMapping(control, service, asked.c_str(), internal.c_str(), state->lan,
                                      DESCRIPTION, ProtocolName(ask), nullptr, duration);
        if (error == 0) {
            if (any)
                port = static_cast<std::uint16_t>(std::atoi(reserved));
            break;
        }
        UpnpStep step = AfterRefusal(error, state->version, permanent, port, tries);
        switch (step.next) {
            case Next::GiveUp: return Refusal{true, UpnpReason(error)};
            case Next::Permanent: permanent = true; break;
            case Next::NextPort: port = step.port; break;
            case Next::AnyPort: any = true; break;
        }
    }
    state->external = port;
    state->permanent = permanent;
    Mapping mapping;
    mapping.via = Via::Upnp;
    mapping.external = ntohl(external.s_addr);
    mapping.port = port;
    mapping.lifetime = permanent ? 0 : ask.lease;
    return mapping;
}

Answer Upnp::Renew(const Ask& ask)
{
    const std::string external = std::to_string(state->external);
    const std::string internal = std::to_string(ask.port);
    const std::string lease = std::to_string(ask.lease);
    int error = UPNP_AddPortMapping(state->urls.controlURL, state->data.first.servicetype,
                                    external.c_str(), internal.c_str(), state->lan, DESCRIPTION,
                                    ProtocolName(ask), nullptr, lease.c_str());
    if (error != 0)
        return Refusal{true, UpnpReason(error)};
    Mapping mapping;
    mapping.via = Via::Upnp;
    mapping.port = state->external;
    mapping.lifetime = ask.lease;
    return mapping;
}

void Upnp::Remove(const Ask& ask)
{
    if (!state->found || state->external == 0)
        return;
    const std::string external = std::to_string(state->external);
    UPNP_DeletePortMapping(state->urls.controlURL, state->data.first.servicetype, external.c_str(),
                           ProtocolName(ask), nullptr);
    state->external = 0;
}

std::optional<std::string> Upnp::OpenPinhole(const Ask& ask, const std::string& address)
{
    if (!state->found || !state->urls.controlURL_6FC || !state->urls.controlURL_6FC[0] ||
        !state->data.IPv6FC.servicetype[0])
        return std::string();
    const char* control = state->urls.controlURL_6FC;
    const char* service = state->data.IPv6FC.servicetype;
    int enabled = 0;
    int allowed = 0;
    if (UPNP_GetFirewallStatus(control, service, &enabled, &allowed) == 0 && enabled && !allowed)
        return std::string("the router allows no inbound pinholes");
    const std::string port = std::to_string(ask.port);
    const std::string lease = std::to_string(ask.lease);
    // Protocol numbers, as WANIPv6FirewallControl takes them: TCP 6, UDP 17.
    const char* protocol = ask.protocol == Protocol::Tcp ? "6" : "17";
    int error = UPNP_AddPinhole(control, service, "empty", "0", address.c_str(), port.c_str(),
                                protocol, lease.c_str(), state->pinhole);
    if (error != 0) {
        state->pinhole[0] = '\0';
        return UpnpReason(error);
    }
    return std::nullopt;
}

void Upnp::RenewPinhole(const Ask& ask)
{
    if (!state->pinhole[0])
        return;
    const std::string lease = std::to_string(ask.lease);
    UPNP_UpdatePinhole(state->urls.controlURL_6FC, state->data.IPv6FC.servicetype, state->pinhole,
                       lease.c_str());
}

void Upnp::ClosePinhole()
{
    if (!state->pinhole[0])
        return;
    UPNP_DeletePinhole(state->urls.controlURL_6FC, state->data.IPv6FC.servicetype, state->pinhole);
    state->pinhole[0] = '\0';
}

}  // namespace portmap
