// Measures the chat host, and the host with its client, side by side with the
// tools people use instead (netcat, ncat, socat) and with a minimal poll()
// receiver as the floor, all on loopback and interleaved in one run:
// - latency from a peer's send to the message's line on standard output,
//   with the chat's NUL-ended messages and with netcat's "\n"-ended lines;
// - messages lost or broken from a burst sent back to back;
// - processor time and wake-ups while idle: over UDP, over TCP waiting for a
//   client, and over TCP with a silent client;
// - a line typed at one end to its line at the other and back, chat-server
//   with chat-client, plain and in secure mode, next to netcat with netcat;
// - secure mode's handshake, timed on its own;
// - peak resident memory; and start-up time.
//
//   chat-bench [--quick | --spaced] [--messages N] [udp|tcp] [HOST...]
//              [--variant NAME=PATH...]
//     HOST: ours floor nc ncat socat (all of them by default; with --spaced,
//     which measures the latency alone with messages 20 ms apart, ours
//     floor nc); --messages sets how many latency messages each gets; a
//     variant is another build of chat-server, measured next to them.
//   chat-bench --floor udp|tcp PORT    (the floor receiver itself)
//   chat-bench [--quick] --windows [udp|tcp]   (the Windows build under Wine,
//       next to its Winsock floor and the Linux floor; see WindowsBench.h)
//   chat-bench [--quick] --start-up [udp|tcp]  (what secure mode adds to a
//       start, and its handshake's processor time; see StartUp.h)
//   chat-bench [--quick] --udp-flood [--windows] [--variant NAME=PATH...]
//       (a secure UDP host under a flood of M1s from other addresses; see
//       UdpFlood.h)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Floor.h"
#include "Hosts.h"
#include "Percentile.h"
#include "ProcFigures.h"
#include "Report.h"
#include "RoundTrip.h"
#include "SecureFigures.h"
#include "Settings.h"
#include "StartUp.h"
#include "UdpFlood.h"
#include "WindowsBench.h"

namespace {

using namespace bench;
using harness::TCP;
using harness::UDP;

constexpr const char* USAGE =
    "usage: chat-bench [--quick | --spaced] [--messages N] [udp|tcp]\n"
    "                  [ours|floor|nc|ncat|socat...] [--variant NAME=PATH...]\n"
    "       chat-bench [--quick] --windows [udp|tcp]\n"
    "       chat-bench [--quick] --start-up [udp|tcp]\n"
    "       chat-bench [--quick] --udp-flood [--windows] [--variant NAME=PATH...]\n"
    "       chat-bench --floor udp|tcp PORT\n";

struct Choice {
    Settings settings;
    std::vector<int> protocols;
    std::vector<Program> programs;
    std::vector<Variant> variants;
    bool windows = false;
    bool startUp = false;
    bool udpFlood = false;
};

bool Choose(int argc, char** argv, Choice& choice)
{
    std::set<std::string> words;
    bool spaced = false;
    int messages = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            choice.settings = Settings::Quick();
        } else if (std::strcmp(argv[i], "--spaced") == 0) {
            choice.settings = Settings::Spaced();
            spaced = true;
        } else if (std::strcmp(argv[i], "--windows") == 0) {
            choice.windows = true;
        } else if (std::strcmp(argv[i], "--start-up") == 0) {
            choice.startUp = true;
        } else if (std::strcmp(argv[i], "--udp-flood") == 0) {
            choice.udpFlood = true;
        } else if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) {
            messages = std::atoi(argv[++i]);
            if (messages <= 0)
                return false;
        } else if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) {
            std::string named = argv[++i];
            std::size_t equals = named.find('=');
            if (equals == 0 || equals == std::string::npos || equals + 1 == named.size())
                return false;
            choice.variants.push_back({named.substr(0, equals), named.substr(equals + 1)});
        } else {
            words.insert(argv[i]);
        }
    }
    if (messages > 0)
        choice.settings.latencyMessages = messages;
    bool udp = words.erase("udp") > 0;
    bool tcp = words.erase("tcp") > 0;
    if (udp || !tcp)
        choice.protocols.push_back(UDP);
    if (tcp || !udp)
        choice.protocols.push_back(TCP);
    bool named = false;
    for (Program program : PROGRAMS)
        named = named || words.count(ProgramName(program)) > 0;
    for (Program program : PROGRAMS) {
        bool byDefault = !spaced || program == Program::Ours || program == Program::Floor ||
                         program == Program::Nc;
        bool wanted = words.erase(ProgramName(program)) > 0 || (!named && byDefault);
        if (wanted && Installed(program))
            choice.programs.push_back(program);
        else if (wanted)
            std::fprintf(stderr, "%s is not installed; left out\n", ProgramName(program).c_str());
    }
    return words.empty();
}

std::string OwnPath()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "/proc/self/exe";
}

std::vector<std::size_t> Shuffled(std::size_t count, std::mt19937& shuffler)
{
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), shuffler);
    return order;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return RunFloor(argv[2], std::atoi(argv[3]));

    Choice choice;
    if (!Choose(argc, argv, choice)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const Settings& settings = choice.settings;
    SetSelf(OwnPath());
    if (choice.udpFlood)
        return RunUdpFlood(settings, choice.variants, choice.windows);
    if (choice.windows)
        return RunWindows(settings, choice.protocols);
    if (choice.startUp) {
        // The secure ends' secret; nothing else reads it.
        setenv("CHAT_SECRET", "BENCH-SECRET-NOT-SECRET", 1);
        return RunStartUp(settings, choice.protocols);
    }

    // The hosts a peer sends to, the TCP hosts left waiting for a client,
    // and the pairs of ends that type to each other.
    std::vector<std::unique_ptr<Host>> hosts;
    for (int protocol : choice.protocols) {
        for (Program program : choice.programs) {
            hosts.push_back(std::make_unique<Host>(program, protocol, Framing::Nul));
            if (program == Program::Ours && protocol == TCP)
                hosts.push_back(std::make_unique<Host>(program, protocol, Framing::Line));
        }
        for (const Variant& variant : choice.variants)
            hosts.push_back(std::make_unique<Host>(variant, protocol));
    }
    for (int protocol : choice.protocols) {
        for (Program program : choice.programs) {
            if (protocol == TCP)
                hosts.push_back(std::make_unique<Host>(program, protocol, Framing::Nul, false));
        }
    }
    std::vector<std::unique_ptr<Pair>> pairs;
    for (int protocol : settings.roundTrips ? choice.protocols : std::vector<int>{}) {
        for (Program program : {Program::Ours, Program::Nc}) {
            if (std::ranges::find(choice.programs, program) != choice.programs.end())
                pairs.push_back(std::make_unique<Pair>(program == Program::Ours, protocol));
        }
        if (std::ranges::find(choice.programs, Program::Ours) != choice.programs.end())
            pairs.push_back(std::make_unique<Pair>(true, protocol, true));
    }
    // The secure pairs' secret; nothing else reads it.
    setenv("CHAT_SECRET", "BENCH-SECRET-NOT-SECRET", 1);
    SecureFigures secureFigures;
    // A run of the latency alone (--spaced) times no handshake.
    if (settings.handshakes > 0 &&
        std::ranges::find(choice.programs, Program::Ours) != choice.programs.end())
        secureFigures = MeasureSecure(settings.handshakes);

    for (auto& host : hosts) {
        if (!host->Start()) {
            std::fprintf(stderr, "%s did not start\n", host->Name().c_str());
            return 1;
        }
    }
    for (auto& pair : pairs) {
        if (!pair->Start()) {
            std::fprintf(stderr, "the %s pair did not start\n", pair->Name().c_str());
            return 1;
        }
    }

    std::vector<Host*> senders;
    for (auto& host : hosts) {
        if (host->Connects())
            senders.push_back(host.get());
    }
    std::vector<Usage> beforeMessages;
    for (Host* host : senders)
        beforeMessages.push_back(ReadUsage(host->Pid()));
    // One message to each in turn, so that what else the machine does weighs
    // on all alike. The order is shuffled every round: in a fixed one, a host
    // that always comes right after another copy of the same program finds
    // that program's code still in the caches and gains a few microseconds.
    std::mt19937 shuffler(20240101);
    for (int i = 0; i < settings.latencyMessages; ++i) {
        for (std::size_t k : Shuffled(senders.size(), shuffler))
            senders[k]->MeasureLatency(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.roundGapMs));
    }
    for (std::size_t k = 0; k < senders.size(); ++k)
        senders[k]->whileMeasuring = ReadUsage(senders[k]->Pid()) - beforeMessages[k];
    for (Host* host : settings.burstMessages > 0 ? senders : std::vector<Host*>{})
        host->MeasureBurst(settings.burstMessages);
    for (int i = 0; i < settings.latencyMessages; ++i) {
        for (std::size_t k : Shuffled(pairs.size(), shuffler))
            pairs[k]->MeasureExchange(i);
    }

    // Start-up: every launch so far, and more of each, each on its own.
    std::map<std::pair<Program, int>, std::vector<double>> launches;
    for (auto& host : hosts) {
        if (host->Kind() != Program::Variant)
            launches[{host->Kind(), host->Protocol()}].push_back(host->StartupMs());
    }
    for (int launch = 0; launch < settings.startupLaunches; ++launch) {
        for (int protocol : choice.protocols) {
            for (Program program : choice.programs) {
                Host alone(program, protocol, Framing::Nul, false);
                if (alone.Start())
                    launches[{program, protocol}].push_back(alone.StartupMs());
            }
        }
    }
    std::map<std::pair<Program, int>, double> startupMs;
    for (const auto& [key, samples] : launches)
        startupMs[key] = Percentile(samples, 0.5);

    // Idle: everything at once, after a moment for the last launches' noise
    // to pass. Each waits on its own, so they do not disturb one another.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<Usage> before;
    for (auto& host : hosts)
        before.push_back(ReadUsage(host->Pid()));
    for (auto& pair : pairs)
        before.push_back(ReadUsage(pair->ClientPid()));
    std::this_thread::sleep_for(std::chrono::seconds(settings.idleSeconds));
    std::size_t next = 0;
    for (auto& host : hosts) {
        host->idle = ReadUsage(host->Pid()) - before[next++];
        host->peakKiB = harness::StatusField(host->Pid(), "VmHWM");
    }
    for (auto& pair : pairs) {
        pair->clientIdle = ReadUsage(pair->ClientPid()) - before[next++];
        pair->hostPeakKiB = harness::StatusField(pair->HostPid(), "VmHWM");
        pair->clientPeakKiB = harness::StatusField(pair->ClientPid(), "VmHWM");
    }

    long granted = -1;
    for (auto& host : hosts) {
        if (host->Kind() == Program::Ours && host->Protocol() == UDP && host->Connects())
            granted = GrantedReceiveBuffer(host->Port());
    }
    PrintReport({hosts, pairs, startupMs, settings, granted, secureFigures});
    return 0;
}
