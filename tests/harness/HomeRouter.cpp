#include "HomeRouter.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#ifndef CHAT_STUN_RESPONDER
#error "CHAT_STUN_RESPONDER names the test's STUN server"
#endif

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kNamePrefix = "chat-rig-";
const std::string kMiniupnpd = "/usr/sbin/miniupnpd";
const std::string kStunPort = "3478";
// miniupnpd waits up to 3 s for its STUN answers before it listens.
constexpr Millis kDaemonStartWait{15000};
// Every command the rig runs ends within this, or is ended.
const std::string kCommandLimit = "10";

// The firewall of the router: forwarding from the LAN out, what the LAN
// asked for in, masquerading on the WAN. The table and chain names are
// miniupnpd's defaults, which it is also told explicitly below.
const char* const kRuleset = R"(table inet filter {
	chain miniupnpd {
	}
	chain prerouting_miniupnpd {
	}
	chain postrouting_miniupnpd {
	}
	chain forward {
		type filter hook forward priority 0; policy drop;
		ct state established,related accept
		iifname "lan" oifname "wan" accept
		jump miniupnpd
	}
	chain prerouting {
		type nat hook prerouting priority -100; policy accept;
		jump prerouting_miniupnpd
	}
	chain postrouting {
		type nat hook postrouting priority 100; policy accept;
		jump postrouting_miniupnpd
		oifname "wan" masquerade
	}
}
)";

// What the daemon is told in every rig: its interfaces, the firewall's
// names (its defaults), and that the LAN's ports may be forwarded. A
// machine may ask for another's (secure_mode=no), so that a test can hold
// a port for a neighbour that the LAN need not have.
const char* const kDaemonConfig = R"(ext_ifname=wan
listening_ip=lan
http_port=5000
secure_mode=no
system_uptime=no
notify_interval=60
clean_ruleset_interval=600
uuid=3b2f0c4e-0c1d-4f7a-9a2b-5d6e7f801234
upnp_table_name=filter
upnp_nat_table_name=filter
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1024-65535 198.51.100.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
)";

std::string DaemonConfig(RouterDaemon daemon, const std::string& folder)
{
    bool upnp = daemon == RouterDaemon::UpnpAndNatPmp || daemon == RouterDaemon::UpnpOnly;
    bool natPmp = daemon == RouterDaemon::UpnpAndNatPmp || daemon == RouterDaemon::NatPmpOnly;
    std::string config = kDaemonConfig;
    config += std::string("enable_upnp=") + (upnp ? "yes" : "no") + "\n";
    config += std::string("enable_natpmp=") + (natPmp ? "yes" : "no") + "\n";
    // Its WAN address is in a documentation range, which it takes from
    // nowhere else.
    config += "ext_perform_stun=yes\next_stun_host=" + INTERNET_ADDRESS + "\n";
    config += "ext_stun_port=" + kStunPort + "\n";
    // Its leases, with when each expires, for the tests to read.
    config += "lease_file=" + folder + "/leases\n";
    return config;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    return static_cast<bool>(file.flush());
}

// The command with what it writes to its error stream on its output.
std::vector<std::string> WithErrorsOnOutput(std::vector<std::string> words)
{
    words.insert(words.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"});
    return words;
}

std::vector<std::string> In(const std::string& netns, std::vector<std::string> words)
{
    words.insert(words.begin(), {"ip", "netns", "exec", netns});
    return words;
}

// Namespaces of rigs whose test program has gone (killed before it could
// clean up): their processes are ended, each by its id, and they are removed.
void RemoveAbandonedRigs()
{
    DIR* folder = opendir("/run/netns");
    if (!folder)
        return;
    std::vector<std::string> abandoned;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.rfind(kNamePrefix, 0) != 0)
            continue;
        pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + kNamePrefix.size()));
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
            abandoned.push_back(name);
    }
    closedir(folder);
    for (const std::string& name : abandoned) {
        std::istringstream pids(RunCommand({"ip", "netns", "pids", name}).value_or(""));
        for (pid_t pid; pids >> pid;)
            kill(pid, SIGKILL);
        RunCommand({"ip", "netns", "delete", name});
    }
}

}  // namespace

std::optional<std::string> RunCommand(const std::vector<std::string>& words)
{
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return std::nullopt;
    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        std::vector<std::string> limited = {"timeout", "-s", "KILL", kCommandLimit};
        limited.insert(limited.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : limited)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(output[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    close(output[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& word : words)
            command += word + " ";
        std::cerr << "harness: failed: " << command << "\n" << text;
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> HomeRouter::Unavailable()
{
    if (geteuid() != 0)
        return "making network namespaces needs root";
    RemoveAbandonedRigs();
    std::string trial = kNamePrefix + std::to_string(getpid()) + "-trial";
    std::optional<std::string> made = RunCommand({"ip", "netns", "add", trial});
    if (!made)
        return "ip netns add failed (no right to make namespaces, or no ip: "
               "scripts/install-deps --checks installs it)";
    RunCommand({"ip", "netns", "delete", trial});
    return std::nullopt;
}

HomeRouter::HomeRouter(RouterDaemon daemonKind)
{
    static int rigs = 0;
    std::string name = kNamePrefix + std::to_string(getpid()) + "-" + std::to_string(++rigs);
    home = name + "-home";
    router = name + "-router";
    internet = name + "-internet";
    Build();
    if (ready && daemonKind != RouterDaemon::None)
        StartDaemon(daemonKind);
}

void HomeRouter::Build()
{
    auto ip = [](const std::string& netns, std::vector<std::string> words) {
        words.insert(words.begin(), {"ip", "-n", netns});
        return RunCommand(words).has_value();
    };
    for (const std::string& netns : {home, router, internet}) {
        if (!RunCommand({"ip", "netns", "add", netns}) || !ip(netns, {"link", "set", "lo", "up"})) {
            ADD_FAILURE() << "rig: no namespace " << netns;
            return;
        }
    }
    // The links are made inside the namespaces, so their names are the
    // same in every rig.
    bool built =
        ip(router, {"link", "add", "lan", "type", "veth", "peer", "name", "eth0", "netns", home}) &&
        ip(router,
           {"link", "add", "wan", "type", "veth", "peer", "name", "eth0", "netns", internet}) &&
        ip(router, {"addr", "add", ROUTER_LAN_ADDRESS + "/24", "dev", "lan"}) &&
        ip(router, {"addr", "add", ROUTER_WAN_ADDRESS + "/24", "dev", "wan"}) &&
        ip(router, {"link", "set", "lan", "up"}) && ip(router, {"link", "set", "wan", "up"}) &&
        ip(home, {"addr", "add", HOME_ADDRESS + "/24", "dev", "eth0"}) &&
        ip(home, {"link", "set", "eth0", "up"}) &&
        ip(home, {"route", "add", "default", "via", ROUTER_LAN_ADDRESS}) &&
        ip(internet, {"addr", "add", INTERNET_ADDRESS + "/24", "dev", "eth0"}) &&
        ip(internet, {"link", "set", "eth0", "up"}) &&
        RunCommand(In(router, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"})) &&
        WriteFile(folder.path + "/ruleset.nft", kRuleset) &&
        RunCommand(In(router, {"nft", "-f", folder.path + "/ruleset.nft"}));
    if (!built) {
        ADD_FAILURE() << "rig: the links, addresses or firewall could not be set up";
        return;
    }
    ready = true;
}

void HomeRouter::StartDaemon(RouterDaemon daemonKind)
{
    ready = false;
    if (access(kMiniupnpd.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "rig: no " << kMiniupnpd << " (scripts/install-deps --checks installs it)";
        return;
    }
    stun = std::make_unique<HostProcess>(
        In(internet, {CHAT_STUN_RESPONDER, INTERNET_ADDRESS, kStunPort}));
    if (!stun->WaitFor("listening\n", kDaemonStartWait)) {
        ADD_FAILURE() << "rig: the STUN server did not start:\n" << stun->Output();
        return;
    }
    std::string config = folder.path + "/miniupnpd.conf";
    if (!WriteFile(config, DaemonConfig(daemonKind, folder.path))) {
        ADD_FAILURE() << "rig: cannot write " << config;
        return;
    }
    daemon = std::make_unique<HostProcess>(WithErrorsOnOutput(
        In(router, {kMiniupnpd, "-d", "-4", "-f", config, "-P", folder.path + "/miniupnpd.pid"})));
    // It asks four times, and forwards once all four agree.
    for (int answer = 0; answer < 4; ++answer) {
        if (!stun->WaitFor("answered " + ROUTER_WAN_ADDRESS + ":", kDaemonStartWait)) {
            ADD_FAILURE() << "rig: miniupnpd did not ask the STUN server:\n" << DaemonLog();
            return;
        }
    }
    if (!daemon->WaitFor("Port forwarding is now enabled", kDaemonStartWait)) {
        ADD_FAILURE() << "rig: miniupnpd does not forward:\n" << DaemonLog();
        return;
    }
    // It logs each of its sockets once it listens on it, NAT-PMP's last.
    bool upnp = daemonKind != RouterDaemon::NatPmpOnly;
    bool natPmp = daemonKind != RouterDaemon::UpnpOnly;
    if ((upnp && !daemon->WaitFor("HTTP listening on port 5000", kDaemonStartWait)) ||
        (natPmp &&
         !daemon->WaitFor("Listening for NAT-PMP/PCP traffic on port 5351", kDaemonStartWait))) {
        ADD_FAILURE() << "rig: miniupnpd does not listen:\n" << DaemonLog();
        return;
    }
    ready = true;
}

HomeRouter::~HomeRouter()
{
    // The daemon first, so that it takes its rules with it while its
    // namespace is still there.
    daemon.reset();
    stun.reset();
    Remove();
}

void HomeRouter::Remove()
{
    for (const std::string& netns : {home, router, internet}) {
        // A process a test left there is ended by its id; a namespace goes
        // once its last process has.
        std::istringstream pids(RunCommand({"ip", "netns", "pids", netns}).value_or(""));
        for (pid_t pid; pids >> pid;) {
            std::cerr << "harness: ending process " << pid << ", left in " << netns << "\n";
            kill(pid, SIGKILL);
        }
        RunCommand({"ip", "netns", "delete", netns});
    }
}

std::vector<std::string> HomeRouter::InHome(const std::vector<std::string>& words) const
{
    return In(home, words);
}

std::vector<std::string> HomeRouter::Forwards() const
{
    std::vector<std::string> forwards;
    std::istringstream table(
        RunCommand(In(router, {"nft", "list", "chain", "inet", "filter", "prerouting_miniupnpd"}))
            .value_or(""));
    for (std::string line; std::getline(table, line);) {
        if (line.find(" dnat ") != std::string::npos)
            forwards.push_back(line);
    }
    return forwards;
}

bool HomeRouter::Forwards(int protocol, std::uint16_t externalPort) const
{
    // nft names the protocol by its number in the IP header: 6 TCP, 17 UDP.
    std::string proto = protocol == TCP ? "0x6 " : "0x11 ";
    std::string port = "dport " + std::to_string(externalPort) + " ";
    for (const std::string& forward : Forwards()) {
        if (forward.find(proto) != std::string::npos && forward.find(port) != std::string::npos)
            return true;
    }
    return false;
}

std::optional<long> HomeRouter::LeaseExpiry(int protocol, std::uint16_t externalPort) const
{
    // Each line: PROTOCOL:EXTERNAL PORT:INTERNAL ADDRESS:INTERNAL PORT:EXPIRY:DESCRIPTION
    std::string wanted = (protocol == TCP ? "TCP:" : "UDP:") + std::to_string(externalPort) + ":";
    std::ifstream leases(folder.path + "/leases");
    for (std::string line; std::getline(leases, line);) {
        if (line.rfind(wanted, 0) != 0)
            continue;
        std::size_t at = wanted.size();
        for (int field = 0; field < 2 && at != std::string::npos; ++field)
            at = line.find(':', at + 1);
        if (at != std::string::npos)
            return std::atol(line.c_str() + at + 1);
    }
    return std::nullopt;
}

std::string HomeRouter::DaemonLog() const
{
    return daemon ? daemon->Output() : "(no daemon)";
}

NamespacePeer::NamespacePeer(const std::string& name, int kind) : protocol(kind), netns(name)
{
}

NamespacePeer::~NamespacePeer()
{
    if (fd >= 0)
        close(fd);
}

namespace {

// A socket made in the namespace stays there whatever namespace this
// thread is in afterwards.
int SocketIn(const std::string& netns, int type)
{
    int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int other = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && other >= 0 && setns(other, CLONE_NEWNET) == 0) {
        fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (setns(own, CLONE_NEWNET) != 0)
            ADD_FAILURE() << "rig: cannot go back to the test's namespace: "
                          << std::strerror(errno);
    }
    for (int opened : {own, other}) {
        if (opened >= 0)
            close(opened);
    }
    return fd;
}

}  // namespace

int ListenIn(const std::string& netns, const std::string& address, std::uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    int fd = SocketIn(netns, SOCK_STREAM);
    if (fd < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, 4) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool NamespacePeer::Connect(const std::string& address, std::uint16_t port, Millis limit)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
        return false;
    auto deadline = Clock::now() + limit;
    for (;;) {
        if (fd >= 0)
            close(fd);
        fd = SocketIn(netns, protocol == TCP ? SOCK_STREAM : SOCK_DGRAM);
        if (fd < 0)
            return false;
        // A connection the router drops would otherwise wait for minutes.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        timeval bound{static_cast<time_t>(left.count() / 1000000),
                      static_cast<suseconds_t>(left.count() % 1000000)};
        if (left.count() > 0)
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Millis(50));
    }
}

bool NamespacePeer::Send(std::string_view bytes)
{
    return fd >= 0 &&
           send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool NamespacePeer::WaitFor(std::string_view text, Millis limit)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        std::size_t at = received.find(text);
        if (at != std::string::npos) {
            received.erase(0, at + text.size());
            return true;
        }
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        pollfd watched{fd, POLLIN, 0};
        if (fd < 0 || left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[4096];
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && protocol == UDP)
            continue;  // an ICMP error from before the host listened
        if (got <= 0)
            return false;
        received.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace harness
