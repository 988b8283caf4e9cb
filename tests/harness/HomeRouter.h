// A home network behind a NAT router, in network namespaces that the test
// makes and removes: a home namespace for the host under test, a router
// namespace that forwards and masquerades between its LAN and its WAN and
// runs Debian's miniupnpd on its LAN side, and an internet namespace for
// the friend outside, with the STUN server the daemon learns its external
// address from. Every address is from the documentation ranges:
//
//   home 198.51.100.2 -- 198.51.100.1 router 203.0.113.1 -- 203.0.113.2 internet
//
// Each rig has names of its own, so that runs side by side do not meet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"

namespace harness {

// What the router's daemon answers, if one runs at all.
enum class RouterDaemon { UpnpAndNatPmp, NatPmpOnly, UpnpOnly, None };

inline const std::string HOME_ADDRESS = "198.51.100.2";
inline const std::string ROUTER_LAN_ADDRESS = "198.51.100.1";
inline const std::string ROUTER_WAN_ADDRESS = "203.0.113.1";
inline const std::string INTERNET_ADDRESS = "203.0.113.2";

class HomeRouter {
public:
    // Why this machine cannot make network namespaces, or nothing when it
    // can: a test skips with the reason.
    static std::optional<std::string> Unavailable();

    // Makes the rig and starts the daemon; a step that fails fails the
    // running test, and Ready() says so.
    explicit HomeRouter(RouterDaemon daemon);
    ~HomeRouter();  // ends the daemons, each by its id, and removes the namespaces
    HomeRouter(const HomeRouter&) = delete;
    HomeRouter& operator=(const HomeRouter&) = delete;

    bool Ready() const { return ready; }
    // The command run in the home namespace.
    std::vector<std::string> InHome(const std::vector<std::string>& words) const;
    const std::string& Home() const { return home; }
    const std::string& Router() const { return router; }
    const std::string& Internet() const { return internet; }

    // The forwards the daemon has put into the router's firewall, one line
    // each ("... th dport 40000 dnat ip to 198.51.100.2:40000"); empty
    // when there are none.
    std::vector<std::string> Forwards() const;
    // Whether the router forwards this external port of the protocol.
    bool Forwards(int protocol, std::uint16_t externalPort) const;
    // The daemon's leases, as its lease file holds them: when each
    // mapping of the protocol and external port expires, in seconds since
    // the epoch (renewing one moves it on).
    std::optional<long> LeaseExpiry(int protocol, std::uint16_t externalPort) const;
    // What the daemon has logged (its -d output) so far, for failures.
    std::string DaemonLog() const;

private:
    void Build();
    void StartDaemon(RouterDaemon daemon);
    void Remove();

    std::string home;
    std::string router;
    std::string internet;
    TemporaryFolder folder;
    std::unique_ptr<HostProcess> stun;
    std::unique_ptr<HostProcess> daemon;
    bool ready = false;
};

// A peer in one of the rig's namespaces, on a socket made there: the
// friend on the internet, or a machine on the home LAN.
class NamespacePeer {
public:
    NamespacePeer(const std::string& netns, int protocol);  // UDP or TCP
    ~NamespacePeer();
    NamespacePeer(const NamespacePeer&) = delete;
    NamespacePeer& operator=(const NamespacePeer&) = delete;

    // TCP: connects, trying again until the limit. UDP: sends from now on
    // to that address and takes datagrams only from it.
    bool Connect(const std::string& address, std::uint16_t port, Millis limit);
    bool Send(std::string_view bytes);
    // Waits for text among what came after the last match, and consumes it.
    bool WaitFor(std::string_view text, Millis limit);

private:
    int protocol;
    int fd = -1;
    std::string netns;
    std::string received;
};

// A TCP listener on the address in the namespace, or -1.
int ListenIn(const std::string& netns, const std::string& address, std::uint16_t port);

// Runs a command to its end with a time limit; its standard output and
// error, or nothing when it failed.
std::optional<std::string> RunCommand(const std::vector<std::string>& words);

}  // namespace harness
