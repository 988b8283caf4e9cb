/*
 * Measures how fast three receivers put a peer's message on their standard output, and judges one
 * of them by its median against another's. RunWindows checks that the programs are there, starts
 * three hosts for each protocol, and lets each gather its own latencies and burst counts. Print
 * then reads those figures back from the same list, looking hosts up by program and protocol. It
 * must run last, after the latency rounds and the bursts.
 */
#include "WindowsBench.h"

#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <string>

#include "Hosts.h"
#include "Percentile.h"

namespace bench {
namespace {

using harness::TCP;
using harness::UDP;

// The host's median may be at most this many times the Winsock floor's.
constexpr double FLOOR_TARGET = 1.2;

double Median(const Host& host)
{
    return Percentile(host.latencies, 0.5);
}

// The pointer is borrowed from the list, which keeps ownership; null when no host matches both
// program and protocol.
const Host* Find(const std::vector<std::unique_ptr<Host>>& hosts, Program program, int protocol)
{
    for (const auto& host : hosts) {
        if (host->Kind() == program && host->Protocol() == protocol)
            return host.get();
    }
    return nullptr;
}

// A base of zero gives 0 rather than a division by zero, and the target check takes 0 as missed.
double Ratio(double value, double base)
{
    return base > 0 ? value / base : 0;
}

void Print(const std::vector<std::unique_ptr<Host>>& hosts, const std::vector<int>& protocols,
           const Settings& settings)
{
    std::printf("Under Wine: from a peer's send to the line on the host's standard output\n");
    std::printf("%-15s %9s %9s %11s %11s %7s\n", "host", "median us", "p99 us", "x floor.exe",
                "burst lost", "broken");
    for (const auto& host : hosts) {
        const Host* floor = Find(hosts, Program::FloorExe, host->Protocol());
        // Room for the longest case: two ints of 11 characters each, the slash and the terminator
        // make 24.
        char lost[24];
        std::snprintf(lost, sizeof lost, "%d/%d", host->burst.Lost(), host->burst.sent);
        std::printf("%-15s %9.1f %9.1f %11.2f %11s %7d\n", host->Name().c_str(), Median(*host),
                    Percentile(host->latencies, 0.99),
                    floor ? Ratio(Median(*host), Median(*floor)) : 0, lost, host->burst.broken);
    }
    for (const auto& host : hosts) {
        std::size_t expected = static_cast<std::size_t>(settings.latencyMessages);
        if (host->latencies.size() < expected)
            std::printf("  %s: only %zu of %zu latency messages came\n", host->Name().c_str(),
                        host->latencies.size(), expected);
    }

    std::printf("\nTargets\n");
    for (int protocol : protocols) {
        // Used below without a null check: RunWindows made one host of each program for every
        // protocol in this same list.
        const Host* ours = Find(hosts, Program::OursExe, protocol);
        const Host* floor = Find(hosts, Program::FloorExe, protocol);
        double ratio = Ratio(Median(*ours), Median(*floor));
        // With medians of 55 and 50 us the ratio is 1.10 and met; with 65 and 50 it is 1.30 and
        // missed.
        std::printf("  %s median, ours.exe x floor.exe (at most %.2f): %.2f: %s\n",
                    ProtocolName(protocol), FLOOR_TARGET, ratio,
                    ratio > 0 && ratio <= FLOOR_TARGET ? "met" : "MISSED");
    }
    std::printf("\nWhat Wine adds: the Winsock floor under Wine next to the Linux floor\n");
    for (int protocol : protocols) {
        const Host* floor = Find(hosts, Program::FloorExe, protocol);
        const Host* native = Find(hosts, Program::Floor, protocol);
        std::printf("  %s median: floor.exe %.1f us, floor %.1f us: %.2f times, +%.1f us\n",
                    ProtocolName(protocol), Median(*floor), Median(*native),
                    Ratio(Median(*floor), Median(*native)), Median(*floor) - Median(*native));
    }
    std::printf(
        "\nlatency over %d messages to each host, 1 ms apart, interleaved in an order "
        "shuffled each round; bursts of %d; floor.exe is bench/WinsockFloor.cpp, floor "
        "the Linux poll() receiver\n",
        settings.latencyMessages, settings.burstMessages);
}

}  // namespace

int RunWindows(const Settings& settings, const std::vector<int>& protocols)
{
    // Checked before any host is started, so a missing program ends the run with nothing launched.
    for (Program program : WINDOWS_PROGRAMS) {
        if (!Installed(program)) {
            std::fprintf(stderr, "%s is not built in %s: build the windows preset first\n",
                         ProgramName(program).c_str(), WindowsBuild().c_str());
            return 1;
        }
    }
    std::vector<std::unique_ptr<Host>> hosts;
    for (int protocol : protocols) {
        for (Program program : {Program::OursExe, Program::FloorExe, Program::Floor})
            hosts.push_back(std::make_unique<Host>(program, protocol, Framing::Nul));
    }
    for (auto& host : hosts) {
        if (!host->Start()) {
            std::fprintf(stderr, "%s did not start\n", host->Name().c_str());
            return 1;
        }
    }
    // As in the main run: one message to each in turn, in an order shuffled
    // every round, so that what else the machine does weighs on all alike.
    std::mt19937 shuffler(20240101);
    // Indices are shuffled, not the hosts, so the printed table keeps the order in which they were
    // made.
    std::vector<std::size_t> order(hosts.size());
    std::iota(order.begin(), order.end(), 0);
    for (int i = 0; i < settings.latencyMessages; ++i) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (std::size_t k : order)
            hosts[k]->MeasureLatency(i);
    }
    // Only after the last latency round, so that no latency sample is taken amid a burst.
    for (auto& host : hosts)
        host->MeasureBurst(settings.burstMessages);
    Print(hosts, protocols, settings);
    // A missed target or lost messages are only printed; they do not change the exit status.
    return 0;
}

}  // namespace bench
