#include "StartUp.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "Hosts.h"
#include "Percentile.h"
#include "ProcFigures.h"
#include "SecureFigures.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using harness::HostProcess;
using harness::TCP;

double MillisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One launch of each end, in milliseconds.
struct Launch {
    double hostReadyMs = 0;    // to "Server port is"
    double clientReadyMs = 0;  // to the line that says the chat can carry lines
    double hostCpuMs = 0;      // from its ready line until it has the client
    double clientCpuMs = 0;    // from its launch until it can carry lines
};

struct Samples {
    std::vector<double> hostReadyMs, clientReadyMs, hostCpuMs, clientCpuMs;
    void Add(const Launch& launch)
    {
        hostReadyMs.push_back(launch.hostReadyMs);
        clientReadyMs.push_back(launch.clientReadyMs);
        hostCpuMs.push_back(launch.hostCpuMs);
        clientCpuMs.push_back(launch.clientCpuMs);
    }
};

bool LaunchPair(int protocol, bool secure, Launch& launch)
{
    std::uint16_t port = harness::FreePort();
    std::string number = std::to_string(port);
    std::vector<std::string> mode;
    if (secure)
        mode.push_back("--secure");
    auto launched = Clock::now();
    std::unique_ptr<HostProcess> host = Listen(Program::Ours, protocol, port, mode);
    if (!host)
        return false;
    launch.hostReadyMs = MillisSince(launched);
    Usage hostBefore = ReadUsage(host->Pid());

    std::vector<std::string> arguments{protocol == TCP ? "--tcp" : "--udp", "127.0.0.1", number};
    arguments.insert(arguments.begin(), mode.begin(), mode.end());
    launched = Clock::now();
    HostProcess client(harness::ClientCommand(arguments));
    // A plain UDP client can send as soon as it says where to.
    std::string ready = secure            ? "* Secure chat with 127.0.0.1:" + number + "\n"
                        : protocol == TCP ? "* Connected to 127.0.0.1:" + number + "\n"
                                          : "* Sending to 127.0.0.1:" + number;
    if (!client.WaitFor(ready, harness::StartupWait()))
        return false;
    launch.clientReadyMs = MillisSince(launched);
    launch.clientCpuMs = ReadUsage(client.Pid()).cpuMs;
    // The host's part ends when it says it has the client; a plain UDP host
    // does nothing until the first line comes.
    if (secure && !host->WaitFor("Secure chat with ", harness::ReplyWait()))
        return false;
    if (!secure && protocol == TCP && !host->WaitFor(" connected\n", harness::ReplyWait()))
        return false;
    launch.hostCpuMs = (ReadUsage(host->Pid()) - hostBefore).cpuMs;
    client.Kill();
    host->Kill();
    return true;
}

void PrintRow(const char* name, const Samples& plain, const Samples& secure,
              std::vector<double> Samples::*field)
{
    double p = Percentile(plain.*field, 0.5);
    double s = Percentile(secure.*field, 0.5);
    std::printf("  %-44s %8.2f %8.2f %+8.2f\n", name, p, s, s - p);
}

}  // namespace

int RunStartUp(const Settings& settings, const std::vector<int>& protocols)
{
    int launches = settings.startupLaunches * 3;
    std::printf("Start-up, plain and secure in turn: medians over %d launches of each, in ms\n",
                launches);
    // The same work without a process's start around it, and its floor:
    // what the launches' figure is to be read against.
    SecureFigures warm = MeasureSecure(settings.handshakes);
    for (int protocol : protocols) {
        Samples plain, secure;
        for (int i = 0; i < launches; ++i) {
            for (bool isSecure : {false, true}) {
                Launch launch;
                if (!LaunchPair(protocol, isSecure, launch)) {
                    std::fprintf(stderr, "a %s %s pair did not start\n",
                                 isSecure ? "secure" : "plain", ProtocolName(protocol));
                    return 1;
                }
                (isSecure ? secure : plain).Add(launch);
            }
        }
        std::printf("%s %44s %8s %8s %8s\n", ProtocolName(protocol), "", "plain", "secure",
                    "added");
        PrintRow("host: launch to \"Server port is\"", plain, secure, &Samples::hostReadyMs);
        PrintRow("client: launch to carrying lines", plain, secure, &Samples::clientReadyMs);
        PrintRow("host cpu: ready to having the client", plain, secure, &Samples::hostCpuMs);
        PrintRow("client cpu: launch to carrying lines", plain, secure, &Samples::clientCpuMs);
        // What the secure ends spent beyond the plain ones, up to a chat
        // that carries lines: the handshake, and the client's start of the
        // library, which the host made before its ready line.
        double handshake = Percentile(secure.hostCpuMs, 0.5) - Percentile(plain.hostCpuMs, 0.5) +
                           Percentile(secure.clientCpuMs, 0.5) - Percentile(plain.clientCpuMs, 0.5);
        std::printf("  the handshake's cpu, both ends, over plain (under 2 ms): %.2f ms: %s\n",
                    handshake, handshake < 2.0 ? "met" : "MISSED");
        if (warm.measured)
            std::printf(
                "    next to it, in this process: a whole handshake %.2f ms, and the "
                "library's eight X25519 alone %.2f ms\n",
                warm.handshakeCpuMedianUs / 1000, warm.eightX25519CpuMedianUs / 1000);
        double added = Percentile(secure.clientReadyMs, 0.5) - Percentile(plain.clientReadyMs, 0.5);
        double hostAdded = Percentile(secure.hostReadyMs, 0.5) - Percentile(plain.hostReadyMs, 0.5);
        std::printf(
            "  start to carrying lines, secure vs plain (at most +5 ms): host %+.2f, "
            "client %+.2f: %s\n",
            hostAdded, added, added <= 5.0 && hostAdded <= 5.0 ? "met" : "MISSED");
    }
    return 0;
}

}  // namespace bench
