// Times a chat message from a loopback peer's send to its line on the
// host's standard output, and counts what a burst of messages loses.
//
//   chat-bench [--quick]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"

namespace {

using namespace harness;
using Clock = std::chrono::steady_clock;

struct Settings {
    int latencyMessages = 300;
    int burstMessages = 2000;
};

struct Figures {
    double medianMs = 0;
    double p99Ms = 0;
    int lost = 0;
};

std::string Nul(const std::string& text)
{
    return text + '\0';
}

// Sends one message and waits for the host to show it.
class Sender {
public:
    virtual ~Sender() = default;
    virtual bool Send(const std::string& message) = 0;
};

class UdpSender : public Sender {
public:
    explicit UdpSender(std::uint16_t port) : port(port) {}
    bool Send(const std::string& message) override { return peer.SendTo(port, Nul(message)); }

private:
    std::uint16_t port;
    UdpPeer peer;
};

class TcpSender : public Sender {
public:
    explicit TcpSender(std::uint16_t port) { client.Connect(port, StartupWait()); }
    bool Send(const std::string& message) override { return client.Send(Nul(message)); }

private:
    TcpPeer client;
};

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

Figures Measure(int protocol, const Settings& settings)
{
    std::uint16_t port = FreePort();
    HostProcess host;
    host.Write(std::to_string(protocol) + "\n" + std::to_string(port) + "\n");
    if (!host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait())) {
        std::fprintf(stderr, "host did not start\n");
        return {};
    }
    std::unique_ptr<Sender> sender;
    if (protocol == 0)
        sender = std::make_unique<UdpSender>(port);
    else
        sender = std::make_unique<TcpSender>(port);

    Figures figures;
    std::vector<double> latencies;
    for (int i = 0; i < settings.latencyMessages; ++i) {
        std::string message = "latency " + std::to_string(i);
        auto start = Clock::now();
        sender->Send(message);
        if (host.WaitFor(message + "\n", ReplyWait()))
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    figures.medianMs = Percentile(latencies, 0.5);
    figures.p99Ms = Percentile(latencies, 0.99);

    for (int i = 0; i < settings.burstMessages; ++i)
        sender->Send("burst " + std::to_string(i));
    // Read until the host has been quiet for a while, then count.
    std::string burst;
    for (int quiet = 0; quiet < 3;) {
        std::string more = host.ReadFor(Millis(100));
        quiet = more.empty() ? quiet + 1 : 0;
        burst += more;
    }
    int shown = 0;
    for (std::size_t at = burst.find("burst "); at != std::string::npos;
         at = burst.find("burst ", at + 1))
        ++shown;
    figures.lost = settings.burstMessages - shown;
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (argc > 1 && std::strcmp(argv[1], "--quick") == 0)
        settings = {30, 200};

    std::printf("%-5s %12s %12s %14s\n", "host", "median ms", "p99 ms", "burst lost");
    const char* names[] = {"UDP", "TCP"};
    for (int protocol : {0, 1}) {
        Figures figures = Measure(protocol, settings);
        std::printf("%-5s %12.3f %12.3f %8d / %d\n", names[protocol], figures.medianMs,
                    figures.p99Ms, figures.lost, settings.burstMessages);
    }
    return 0;
}
