#include "UdpFlood.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "M1Flood.h"
#include "Percentile.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using harness::M1Flood;

constexpr int STRANGERS[] = {3, 6};
// The client gives up after 10 s; a round lasts a little longer.
constexpr std::chrono::seconds FLOOD_TIME{12};

// The datagrams the kernel dropped at the socket bound to port, from
// /proc/net/udp6 and /proc/net/udp: each line names the local address and
// port in hex, and its last field is the drops.
unsigned long long Drops(std::uint16_t port)
{
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    unsigned long long drops = 0;
    for (const char* table : {"/proc/net/udp6", "/proc/net/udp"}) {
        std::ifstream in(table);
        for (std::string line; std::getline(in, line);) {
            if (line.find(wanted) == std::string::npos || line.find(wanted) > 60)
                continue;
            std::istringstream fields(line);
            std::string last;
            for (std::string field; fields >> field;)
                last = field;
            drops += std::stoull(last);
        }
    }
    return drops;
}

struct Round {
    double inSeconds = -1;  // -1: not in
    double takenPerSecond = 0;
    double sentPerSecond = 0;
};

// A host measured: ours, a variant's chat-server, or the Windows build's
// under Wine.
struct Measured {
    std::string name;
    Program program;
    std::string path;
    int perSecond = 0;  // of each stranger; 0: as fast as each sends
};

// Under Wine the host reads one datagram a call, each a round trip to
// Wine's server: a flood as fast as Linux sends outruns it many times, so
// it is measured at a rate too.
constexpr int WINE_RATE = 4000;

bool FloodRound(const Measured& host, int strangers, std::chrono::seconds length, Round& round)
{
    const std::uint16_t port = harness::FreePort();
    std::unique_ptr<harness::HostProcess> process =
        Listen(host.program, harness::UDP, port, {"--secure"}, host.path);
    if (!process)
        return false;
    std::vector<std::unique_ptr<M1Flood>> floods;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < strangers; ++i)
        floods.push_back(
            std::make_unique<M1Flood>("127.0.0." + std::to_string(2 + i), port,
                                      M1Flood::Bounds{1000000000, length, host.perSecond}));
    // The client comes a second into the flood.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Clock::time_point clientStart = Clock::now();
    harness::HostProcess client(
        harness::ClientCommand({"--udp", "--secure", "127.0.0.1", std::to_string(port)}));
    if (client.WaitFor("* Secure chat with ", std::chrono::seconds(11)))
        round.inSeconds = std::chrono::duration<double>(Clock::now() - clientStart).count();
    unsigned long long sent = 0;
    for (std::unique_ptr<M1Flood>& flood : floods) {
        while (flood->Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sent += flood->Sent();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // What is still queued once the flood ends is taken within moments.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned long long dropped = Drops(port);
    round.sentPerSecond = static_cast<double>(sent) / seconds;
    round.takenPerSecond = static_cast<double>(sent - std::min(sent, dropped)) / seconds;
    return true;
}

}  // namespace

int RunUdpFlood(const Settings& settings, const std::vector<Variant>& variants, bool windows)
{
    // The secure ends' secret; nothing else reads it.
    setenv("CHAT_SECRET", "BENCH-SECRET-NOT-SECRET", 1);
    std::vector<Measured> hosts{{"ours", Program::Ours, ""}};
    for (const Variant& variant : variants)
        hosts.push_back({variant.name, Program::Variant, variant.path});
    if (windows) {
        hosts.push_back({"ours.exe", Program::OursExe, "", 0});
        hosts.push_back({"ours.exe", Program::OursExe, "", WINE_RATE});
    }
    const int rounds = settings.idleSeconds > 1 ? 5 : 2;  // fewer in a quick run
    const std::chrono::seconds length =
        settings.idleSeconds > 1 ? FLOOD_TIME : std::chrono::seconds(4);
    std::printf("%-10s %9s %9s %6s  %-32s %12s %12s\n", "host", "strangers", "each /s", "rounds",
                "client in after (s), each round", "sent/s", "taken/s");
    for (const Measured& host : hosts)
        for (int strangers : STRANGERS) {
            std::string times;
            std::vector<double> sent, taken;
            for (int r = 0; r < rounds; ++r) {
                Round round;
                if (!FloodRound(host, strangers, length, round)) {
                    std::fprintf(stderr, "chat-bench: %s did not start\n", host.name.c_str());
                    return 1;
                }
                char text[16];
                std::snprintf(text, sizeof text, round.inSeconds < 0 ? "never " : "%.2f ",
                              round.inSeconds);
                times += text;
                sent.push_back(round.sentPerSecond);
                taken.push_back(round.takenPerSecond);
            }
            const std::string rate =
                host.perSecond == 0 ? "flat out" : std::to_string(host.perSecond);
            std::printf("%-10s %9d %9s %6d  %-32s %12.0f %12.0f\n", host.name.c_str(), strangers,
                        rate.c_str(), rounds, times.c_str(), Percentile(sent, 0.5),
                        Percentile(taken, 0.5));
            std::fflush(stdout);
        }
    return 0;
}

}  // namespace bench
