#include "Report.h"

#include <cstdio>
#include <string>

#include "Percentile.h"

namespace bench {
namespace {

using harness::TCP;
using harness::UDP;

// How far ours may be behind netcat in its median's ratio to the floor's,
// and its round trip behind netcat's to netcat's, as a ratio.
constexpr double FLOOR_RATIO_MARGIN = 0.02;
constexpr double ROUND_TRIP_MARGIN = 0.05;

const Host* Find(const Results& results, Program program, int protocol, bool connected,
                 Framing framing = Framing::Nul)
{
    if (program != Program::Ours)
        framing = Framing::Line;
    for (const auto& host : results.hosts) {
        if (host->Kind() == program && host->Protocol() == protocol &&
            host->Connects() == connected && host->Frame() == framing)
            return host.get();
    }
    return nullptr;
}

const Pair* FindPair(const Results& results, bool ours, int protocol, bool secure = false)
{
    for (const auto& pair : results.pairs) {
        if (pair->Ours() == ours && pair->Protocol() == protocol && pair->Secure() == secure)
            return pair.get();
    }
    return nullptr;
}

double Median(const std::vector<double>& values)
{
    return Percentile(values, 0.5);
}

double FloorRatio(const Results& results, const Host& host)
{
    const Host* floor = Find(results, Program::Floor, host.Protocol(), true);
    double floorMedian = floor ? Median(floor->latencies) : 0;
    return floorMedian > 0 ? Median(host.latencies) / floorMedian : 0;
}

void PrintMessages(const Results& results)
{
    std::printf("From a peer's send to the line on the host's standard output\n");
    std::printf("%-19s %9s %9s %7s %8s %11s %7s %9s %9s\n", "host", "median us", "p99 us",
                "x floor", "cpu us", "burst lost", "broken", "peak KiB", "start ms");
    for (const auto& host : results.hosts) {
        if (!host->Connects())
            continue;
        auto start = results.startupMs.find({host->Kind(), host->Protocol()});
        char startText[16] = "-";
        if (start != results.startupMs.end())
            std::snprintf(startText, sizeof startText, "%.1f", start->second);
        char lost[24];
        std::snprintf(lost, sizeof lost, "%d/%d", host->burst.Lost(), host->burst.sent);
        double cpuUs = host->latencies.empty() ? 0
                                               : host->whileMeasuring.cpuMs * 1000 /
                                                     static_cast<double>(host->latencies.size());
        std::printf("%-19s %9.1f %9.1f %7.2f %8.1f %11s %7d %9ld %9s\n", host->Name().c_str(),
                    Median(host->latencies), Percentile(host->latencies, 0.99),
                    FloorRatio(results, *host), cpuUs, lost, host->burst.broken, host->peakKiB,
                    startText);
    }
    // A message that never came is left out of the figures: say so.
    for (const auto& host : results.hosts) {
        std::size_t expected = static_cast<std::size_t>(results.settings.latencyMessages);
        if (host->Connects() && host->latencies.size() < expected)
            std::printf("  %s: only %zu of %zu latency messages came\n", host->Name().c_str(),
                        host->latencies.size(), expected);
    }
}

// "cpu ms  wake/s" of one situation, or dashes when it was not measured.
std::string IdleCells(const Usage* usage, int seconds)
{
    char cells[40];
    if (!usage)
        std::snprintf(cells, sizeof cells, "%8s %7s", "-", "-");
    else
        std::snprintf(cells, sizeof cells, "%8.1f %7.1f", usage->cpuMs,
                      static_cast<double>(usage->wakeups) / seconds);
    return cells;
}

void PrintIdle(const Results& results)
{
    int seconds = results.settings.idleSeconds;
    if (seconds <= 0)
        return;
    std::printf(
        "\nIdle over %d s: processor time, and wake-ups (voluntary context switches) a "
        "second\n",
        seconds);
    std::printf("%-12s %16s   %16s   %16s\n", "", "udp", "tcp waiting", "tcp connected");
    std::printf("%-12s %8s %7s   %8s %7s   %8s %7s\n", "host", "cpu ms", "wake/s", "cpu ms",
                "wake/s", "cpu ms", "wake/s");
    auto usage = [](const Host* host) { return host ? &host->idle : nullptr; };
    for (Program program : PROGRAMS) {
        const Host* udp = Find(results, program, UDP, true);
        const Host* waiting = Find(results, program, TCP, false);
        const Host* connected = Find(results, program, TCP, true);
        if (!udp && !waiting && !connected)
            continue;
        std::printf("%-12s %s   %s   %s\n", ProgramName(program).c_str(),
                    IdleCells(usage(udp), seconds).c_str(),
                    IdleCells(usage(waiting), seconds).c_str(),
                    IdleCells(usage(connected), seconds).c_str());
    }
    // The clients of the round trips, after their last line.
    for (bool ours : {true, false}) {
        const Pair* udp = FindPair(results, ours, UDP);
        const Pair* tcp = FindPair(results, ours, TCP);
        if (!udp && !tcp)
            continue;
        std::printf("%-12s %s   %s   %s\n", ours ? "chat-client" : "nc client",
                    IdleCells(udp ? &udp->clientIdle : nullptr, seconds).c_str(),
                    IdleCells(nullptr, seconds).c_str(),
                    IdleCells(tcp ? &tcp->clientIdle : nullptr, seconds).c_str());
    }
}

void PrintRoundTrips(const Results& results)
{
    if (results.pairs.empty())
        return;
    std::printf(
        "\nA line typed at the client to its line at the host (there), the host's "
        "answer to its line at the client (back)\n");
    std::printf("%-9s %9s %9s %9s %9s %9s %9s %5s %7s %9s %10s\n", "pair", "there med", "there p99",
                "back med", "back p99", "round med", "round p99", "x nc", "failed", "host KiB",
                "client KiB");
    for (const auto& pair : results.pairs) {
        const Pair* nc = FindPair(results, false, pair->Protocol());
        double ncRound = nc ? Median(nc->round) : 0;
        std::printf("%-9s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %5.2f %7d %9ld %10ld\n",
                    pair->Name().c_str(), Median(pair->there), Percentile(pair->there, 0.99),
                    Median(pair->back), Percentile(pair->back, 0.99), Median(pair->round),
                    Percentile(pair->round, 0.99), ncRound > 0 ? Median(pair->round) / ncRound : 0,
                    pair->failed, pair->hostPeakKiB, pair->clientPeakKiB);
    }
}

const char* Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void PrintSecure(const Results& results)
{
    const SecureFigures& figures = results.secure;
    if (!figures.measured)
        return;
    std::printf(
        "\nSecure mode next to plain: the round trip through chat-client, and resident "
        "memory, secure/plain, once the chat is under way\n");
    std::printf("%-10s %9s %9s %7s %12s %12s %12s %12s\n", "pair", "round med", "plain med",
                "x plain", "host KiB", "client KiB", "host anon", "client anon");
    for (int protocol : {UDP, TCP}) {
        const Pair* secure = FindPair(results, true, protocol, true);
        const Pair* plain = FindPair(results, true, protocol);
        if (!secure || !plain)
            continue;
        std::printf("%-10s %9.1f %9.1f %7.2f %5ld/%-6ld %5ld/%-6ld %5ld/%-6ld %5ld/%-6ld\n",
                    secure->Name().c_str(), Median(secure->round), Median(plain->round),
                    Median(secure->round) / Median(plain->round), secure->hostStartedKiB,
                    plain->hostStartedKiB, secure->clientStartedKiB, plain->clientStartedKiB,
                    secure->hostStartedAnonKiB, plain->hostStartedAnonKiB,
                    secure->clientStartedAnonKiB, plain->clientStartedAnonKiB);
    }
    std::printf(
        "A handshake, both ends' work (cookie, M1, M2, M3, Split): median %.1f us, p99 "
        "%.1f us, processor time median %.1f us, over %d; the library's eight X25519 of a "
        "handshake alone %.1f us\n",
        figures.handshakeMedianUs, figures.handshakeP99Us, figures.handshakeCpuMedianUs,
        figures.handshakes, figures.eightX25519CpuMedianUs);
}

void PrintTargets(const Results& results)
{
    std::printf("\nTargets\n");
    int seconds = results.settings.idleSeconds;
    const Host* idle[] = {Find(results, Program::Ours, UDP, true),
                          Find(results, Program::Ours, TCP, false),
                          Find(results, Program::Ours, TCP, true)};
    const char* situations[] = {"udp", "tcp waiting", "tcp connected"};
    std::string figures;
    bool allAsleep = true;
    for (int i = 0; i < 3; ++i) {
        if (!idle[i])
            continue;
        char figure[48];
        std::snprintf(figure, sizeof figure, "%s%s %ld in %d s", figures.empty() ? "" : ", ",
                      situations[i], idle[i]->idle.wakeups, seconds);
        figures += figure;
        allAsleep = allAsleep && idle[i]->idle.wakeups == 0;
    }
    if (!figures.empty() && seconds > 0)
        std::printf("  idle wake-ups of ours (none): %s: %s\n", figures.c_str(),
                    Verdict(allAsleep));

    // Peers that end messages with a NUL and peers that send lines alike.
    for (int protocol : {UDP, TCP}) {
        for (Framing framing : {Framing::Nul, Framing::Line}) {
            const Host* ours = Find(results, Program::Ours, protocol, true, framing);
            const Host* nc = Find(results, Program::Nc, protocol, true);
            const Host* floor = Find(results, Program::Floor, protocol, true);
            if (!ours || !nc || !floor)
                continue;
            double gap = FloorRatio(results, *ours) - FloorRatio(results, *nc);
            std::printf("  %s%s median x floor, ours %.2f vs nc %.2f (at most +%.2f): %+.2f: %s\n",
                        ProtocolName(protocol), framing == Framing::Line ? " lines" : "",
                        FloorRatio(results, *ours), FloorRatio(results, *nc), FLOOR_RATIO_MARGIN,
                        gap, Verdict(gap <= FLOOR_RATIO_MARGIN));
        }
    }
    for (int protocol : {UDP, TCP}) {
        const Pair* ours = FindPair(results, true, protocol);
        const Pair* nc = FindPair(results, false, protocol);
        if (!ours || !nc || Median(nc->round) <= 0)
            continue;
        double ratio = Median(ours->round) / Median(nc->round);
        std::printf("  %s round trip median x nc's (at most %.2f): %.2f: %s\n",
                    ProtocolName(protocol), 1 + ROUND_TRIP_MARGIN, ratio,
                    Verdict(ratio <= 1 + ROUND_TRIP_MARGIN));
    }

    const Host* nul = Find(results, Program::Ours, TCP, true, Framing::Nul);
    const Host* lines = Find(results, Program::Ours, TCP, true, Framing::Line);
    if (nul && lines && Median(nul->latencies) > 0) {
        double ratio = Median(lines->latencies) / Median(nul->latencies);
        std::printf(
            "  tcp median, lines vs NUL-ended (at most 1.10 times): %.1f vs %.1f us, "
            "%.2f: %s\n",
            Median(lines->latencies), Median(nul->latencies), ratio, Verdict(ratio <= 1.10));
        if (results.settings.burstMessages > 0)
            std::printf(
                "  tcp burst of lines, shown whole (all, none broken): %d/%d, %d broken: %s\n",
                lines->burst.whole, lines->burst.sent, lines->burst.broken,
                Verdict(lines->burst.Lost() == 0 && lines->burst.broken == 0));
    }

    for (int protocol : {UDP, TCP}) {
        const Host* ours = Find(results, Program::Ours, protocol, true);
        if (ours && results.settings.burstMessages > 0)
            std::printf("  %s burst lost by ours (0): %d/%d, %d broken: %s\n",
                        ProtocolName(protocol), ours->burst.Lost(), ours->burst.sent,
                        ours->burst.broken,
                        Verdict(ours->burst.Lost() == 0 && ours->burst.broken == 0));
    }
    for (int protocol : {UDP, TCP}) {
        const Host* ours = Find(results, Program::Ours, protocol, true);
        const Host* nc = Find(results, Program::Nc, protocol, true);
        if (!ours || !nc)
            continue;
        long over = ours->peakKiB - nc->peakKiB;
        std::printf("  %s peak memory, ours %ld KiB vs nc %ld KiB (at most +1024): %+ld: %s\n",
                    ProtocolName(protocol), ours->peakKiB, nc->peakKiB, over,
                    Verdict(over <= 1024));
    }
    for (int protocol : {UDP, TCP}) {
        const Pair* secure = FindPair(results, true, protocol, true);
        const Pair* plain = FindPair(results, true, protocol);
        if (!secure || !plain)
            continue;
        double times = Median(secure->round) / Median(plain->round);
        std::printf(
            "  %s round trip, secure vs plain (at most 1.15 times): %.1f vs %.1f us, "
            "%.2f: %s\n",
            ProtocolName(protocol), Median(secure->round), Median(plain->round), times,
            Verdict(times <= 1.15));
        long host = secure->hostStartedKiB - plain->hostStartedKiB;
        long client = secure->clientStartedKiB - plain->clientStartedKiB;
        std::printf(
            "  %s resident memory after the handshake, secure vs plain (at most +1024 "
            "KiB): host %+ld, client %+ld: %s\n",
            ProtocolName(protocol), host, client, Verdict(host <= 1024 && client <= 1024));
    }
}

}  // namespace

void PrintReport(const Results& results)
{
    PrintMessages(results);
    PrintIdle(results);
    PrintRoundTrips(results);
    PrintSecure(results);
    PrintTargets(results);
    const Settings& settings = results.settings;
    if (settings.roundGapMs > 0)
        std::printf(
            "\nlatency over %d messages to each host, one to each in turn, then %d ms asleep; "
            "cpu us: processor time per latency message; start-up of one launch, ours to its "
            "\"Server port is\" line, the others to their port bound",
            settings.latencyMessages, settings.roundGapMs);
    else
        std::printf(
            "\nlatency over %d messages to each host and %d lines each way per pair, 1 ms "
            "apart; cpu us: processor time per latency message; bursts of %d; start-up the median "
            "of %d+ launches, ours to its \"Server port is\" line, the others to their port bound",
            settings.latencyMessages, settings.latencyMessages, settings.burstMessages,
            settings.startupLaunches);
    if (results.grantedReceiveBuffer > 0)
        std::printf("; receive buffer granted to ours udp: %ld bytes",
                    results.grantedReceiveBuffer);
    std::printf("\n");
}

}  // namespace bench
