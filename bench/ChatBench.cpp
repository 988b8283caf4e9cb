// Measures the chat host side by side with the tools people use instead
// (netcat, ncat, socat) and with a minimal poll() receiver as the floor, all
// on loopback and interleaved in one run:
// - latency from a peer's send to the message's line on standard output;
// - messages lost from a burst sent back to back;
// - processor time and voluntary context switches (wake-ups) while idle;
// - peak resident memory; and the host's own start-up time.
//
//   chat-bench [--quick] [udp|tcp] [HOST...]   HOST: ours floor nc ncat socat
//   chat-bench --floor udp|tcp PORT    (the floor receiver itself)
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"

namespace {

using namespace harness;
using Clock = std::chrono::steady_clock;

struct Settings {
    int latencyMessages = 500;
    int burstMessages = 2000;
    int idleSeconds = 10;
};

// ---- the floor: read, write, nothing else ----

int RunFloor(const std::string& protocol, int port)
{
    bool tcp = protocol == "tcp";
    int fd = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    if (tcp) {
        listen(fd, 1);
        int client = accept(fd, nullptr, nullptr);
        close(fd);
        fd = client;
    }
    static char buffer[65536];
    pollfd watched{fd, POLLIN, 0};
    for (;;) {
        poll(&watched, 1, -1);
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0 && tcp)
            return 0;
        if (got > 0 && write(STDOUT_FILENO, buffer, static_cast<size_t>(got)) < 0)
            return 1;
    }
}

// ---- reading a process's figures from /proc ----

std::vector<std::string> Tasks(pid_t pid)
{
    std::vector<std::string> tasks;
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* list = opendir(folder.c_str())) {
        while (dirent* entry = readdir(list)) {
            if (entry->d_name[0] != '.')
                tasks.push_back(folder + "/" + entry->d_name);
        }
        closedir(list);
    }
    return tasks;
}

struct Usage {
    double cpuMs = 0;
    long wakeups = 0;
};

Usage ReadUsage(pid_t pid)
{
    Usage usage;
    for (const std::string& task : Tasks(pid)) {
        std::ifstream schedstat(task + "/schedstat");
        double onCpuNs = 0;
        schedstat >> onCpuNs;
        usage.cpuMs += onCpuNs / 1e6;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                usage.wakeups += std::stol(line.substr(24));
        }
    }
    return usage;
}

// The receive buffer the system granted a UDP socket on the port, in
// bytes, as ss reports it; -1 when it cannot tell.
long GrantedReceiveBuffer(std::uint16_t port)
{
    std::string command = "ss -Hulmn 'sport = :" + std::to_string(port) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe))
        text += chunk;
    pclose(pipe);
    std::size_t at = text.find(",rb");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 3);
}

// Whether something listens on (TCP) or is bound to (UDP) the port.
bool PortInUse(std::uint16_t port, bool tcp)
{
    std::ifstream table(tcp ? "/proc/net/tcp" : "/proc/net/udp");
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", port);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        bool listening = !tcp || state == "0A";
        if (local.size() >= 5 && local.substr(local.size() - 5) == hex && listening)
            return true;
    }
    return false;
}

std::string Which(const std::string& program)
{
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
        std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// ---- the contenders ----

struct Contender {
    std::string name;
    int protocol = 0;  // 0 UDP, 1 TCP
    std::vector<std::string> command;
    bool ours = false;

    std::uint16_t port = 0;
    std::unique_ptr<HostProcess> process;
    std::unique_ptr<UdpPeer> udp;
    std::unique_ptr<TcpPeer> tcp;
    double startupMs = -1;
    std::vector<double> latencies;
    int burstShown = 0;
    Usage idle;
    long peakKiB = 0;

    bool Send(const std::string& text)
    {
        // A NUL ends our message, a newline a netcat line; both are sent.
        std::string message = text + "\n";
        message += '\0';
        return protocol == 0 ? udp->SendTo(port, message) : tcp->Send(message);
    }
};

std::vector<Contender> MakeContenders(const std::set<std::string>& wanted, const char* self)
{
    std::vector<Contender> all;
    auto add = [&](const std::string& name, int protocol, std::vector<std::string> command) {
        Contender contender;
        contender.name = name + (protocol ? " tcp" : " udp");
        contender.protocol = protocol;
        contender.command = std::move(command);
        all.push_back(std::move(contender));
    };
    for (int protocol : {0, 1}) {
        if (wanted.count(protocol ? "udp" : "tcp") && !wanted.count(protocol ? "tcp" : "udp"))
            continue;
        if (wanted.count("ours")) {
            add("ours", protocol, HostCommand());
            all.back().ours = true;
        }
        if (wanted.count("floor"))
            add("floor", protocol, {self, "--floor", protocol ? "tcp" : "udp", "PORT"});
        if (wanted.count("nc") && !Which("nc").empty()) {
            if (protocol)
                add("nc", 1, {"nc", "-l", "PORT"});
            else
                add("nc", 0, {"nc", "-u", "-l", "PORT"});
        }
        if (wanted.count("ncat") && !Which("ncat").empty()) {
            if (protocol)
                add("ncat", 1, {"ncat", "-l", "PORT"});
            else
                add("ncat", 0, {"ncat", "-u", "-l", "PORT"});
        }
        if (wanted.count("socat") && !Which("socat").empty()) {
            if (protocol)
                add("socat", 1, {"socat", "TCP-LISTEN:PORT,reuseaddr", "STDIO"});
            else
                add("socat", 0, {"socat", "UDP-LISTEN:PORT", "STDIO"});
        }
    }
    return all;
}

bool Start(Contender& c)
{
    c.port = FreePort();
    std::vector<std::string> command = c.command;
    for (std::string& word : command) {
        std::size_t at = word.find("PORT");
        if (at != std::string::npos)
            word.replace(at, 4, std::to_string(c.port));
    }
    auto launched = Clock::now();
    c.process = std::make_unique<HostProcess>(command);
    if (c.ours) {
        c.process->Write(std::to_string(c.protocol) + "\n" + std::to_string(c.port) + "\n");
        if (!c.process->WaitFor("Server port is: " + std::to_string(c.port) + "\n", StartupWait()))
            return false;
        c.startupMs = std::chrono::duration<double, std::milli>(Clock::now() - launched).count();
    } else {
        auto deadline = Clock::now() + StartupWait();
        while (!PortInUse(c.port, c.protocol == 1)) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(Millis(2));
        }
    }
    if (c.protocol == 0) {
        c.udp = std::make_unique<UdpPeer>();
        return true;
    }
    c.tcp = std::make_unique<TcpPeer>();
    return c.tcp->Connect(c.port, StartupWait());
}

void MeasureLatency(Contender& c, int i)
{
    std::string text = "latency " + std::to_string(i);
    auto sent = Clock::now();
    c.Send(text);
    if (c.process->WaitFor(text + "\n", ReplyWait()))
        c.latencies.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    // Spaced apart: each message finds its host idle.
    std::this_thread::sleep_for(Millis(1));
}

void MeasureBurst(Contender& c, int messages)
{
    for (int i = 0; i < messages; ++i)
        c.Send("burst " + std::to_string(i));
    std::string shown;
    for (int quiet = 0; quiet < 3;) {
        std::string more = c.process->ReadFor(Millis(100));
        quiet = more.empty() ? quiet + 1 : 0;
        shown += more;
    }
    for (std::size_t at = shown.find("burst "); at != std::string::npos;
         at = shown.find("burst ", at + 1))
        ++c.burstShown;
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

void Report(const std::vector<Contender>& all, const Settings& settings)
{
    std::printf("%-10s %9s %9s %7s %11s %9s %9s %9s %9s\n", "host", "median us", "p99 us",
                "x floor", "burst lost", "idle ms", "wake-ups", "peak KiB", "start ms");
    for (const Contender& c : all) {
        double median = Percentile(c.latencies, 0.5);
        double floorMedian = 0;
        for (const Contender& other : all) {
            if (other.name.rfind("floor", 0) == 0 && other.protocol == c.protocol)
                floorMedian = Percentile(other.latencies, 0.5);
        }
        char start[16] = "-";
        if (c.startupMs >= 0)
            std::snprintf(start, sizeof start, "%.1f", c.startupMs);
        std::printf("%-10s %9.1f %9.1f %7.2f %6d/%-4d %9.1f %9ld %9ld %9s\n", c.name.c_str(),
                    median, Percentile(c.latencies, 0.99),
                    floorMedian > 0 ? median / floorMedian : 0,
                    settings.burstMessages - c.burstShown, settings.burstMessages, c.idle.cpuMs,
                    c.idle.wakeups, c.peakKiB, start);
    }
    long granted = -1;
    for (const Contender& c : all) {
        if (c.ours && c.protocol == 0)
            granted = GrantedReceiveBuffer(c.port);
    }
    std::printf("latency over %d messages each, idle over %d s", settings.latencyMessages,
                settings.idleSeconds);
    if (granted > 0)
        std::printf("; receive buffer granted to ours udp: %ld bytes", granted);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return RunFloor(argv[2], std::atoi(argv[3]));

    Settings settings;
    std::set<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            settings = {40, 200, 1};
        else
            wanted.insert(argv[i]);
    }
    bool anyHost = false;
    for (const char* host : {"ours", "floor", "nc", "ncat", "socat"})
        anyHost |= wanted.count(host) > 0;
    if (!anyHost)
        wanted.insert({"ours", "floor", "nc", "ncat", "socat"});

    std::vector<Contender> all = MakeContenders(wanted, argv[0]);
    for (Contender& c : all) {
        if (!Start(c)) {
            std::fprintf(stderr, "%s did not start\n", c.name.c_str());
            return 1;
        }
    }
    // One message to each in turn, starting with another one each time, so
    // that what else the machine does weighs on all alike.
    for (int i = 0; i < settings.latencyMessages; ++i) {
        for (std::size_t k = 0; k < all.size(); ++k)
            MeasureLatency(all[(i + k) % all.size()], i);
    }
    for (Contender& c : all)
        MeasureBurst(c, settings.burstMessages);

    std::vector<Usage> before;
    for (Contender& c : all)
        before.push_back(ReadUsage(c.process->Pid()));
    std::this_thread::sleep_for(std::chrono::seconds(settings.idleSeconds));
    for (std::size_t i = 0; i < all.size(); ++i) {
        Usage after = ReadUsage(all[i].process->Pid());
        all[i].idle = {after.cpuMs - before[i].cpuMs, after.wakeups - before[i].wakeups};
        all[i].peakKiB = StatusKiB(all[i].process->Pid(), "VmHWM");
    }
    Report(all, settings);
    return 0;
}
