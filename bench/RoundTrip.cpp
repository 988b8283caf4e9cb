#include "RoundTrip.h"

#include <chrono>
#include <thread>

#include "Hosts.h"
#include "Loopback.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using harness::HostProcess;
using harness::Millis;
using harness::TCP;

constexpr int WARM_UP_EXCHANGES = 3;

double MicrosBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

std::string Pair::Name() const
{
    return std::string(!ours ? "nc " : secure ? "secure " : "ours ") + ProtocolName(protocol);
}

bool Pair::Start()
{
    std::uint16_t port = harness::FreePort();
    std::string number = std::to_string(port);
    std::vector<std::string> mode;
    if (secure)
        mode.push_back("--secure");
    host = Listen(ours ? Program::Ours : Program::Nc, protocol, port, mode);
    if (!host)
        return false;
    if (ours) {
        std::vector<std::string> arguments{protocol == TCP ? "--tcp" : "--udp", "127.0.0.1",
                                           number};
        arguments.insert(arguments.begin(), mode.begin(), mode.end());
        client = std::make_unique<HostProcess>(harness::ClientCommand(arguments));
        std::string started = secure            ? "* Secure chat with 127.0.0.1:" + number + "\n"
                              : protocol == TCP ? "* Connected to 127.0.0.1:" + number + "\n"
                                                : "* Sending to 127.0.0.1:" + number;
        if (!client->WaitFor(started, harness::StartupWait()))
            return false;
        if (protocol == TCP && !host->WaitFor(" connected\n", harness::ReplyWait()))
            return false;
    } else {
        // Netcat says nothing when it is connected: the first line typed
        // waits in its input until it is, and the warm-up shows it through.
        if (protocol == TCP)
            client =
                std::make_unique<HostProcess>(std::vector<std::string>{"nc", "127.0.0.1", number});
        else
            client = std::make_unique<HostProcess>(
                std::vector<std::string>{"nc", "-u", "127.0.0.1", number});
    }
    for (int i = 0; i < WARM_UP_EXCHANGES; ++i) {
        if (!Exchange("warm-up " + std::to_string(i), false))
            return false;
    }
    hostStartedKiB = harness::StatusField(host->Pid(), "VmRSS");
    clientStartedKiB = harness::StatusField(client->Pid(), "VmRSS");
    hostStartedAnonKiB = harness::StatusField(host->Pid(), "RssAnon");
    clientStartedAnonKiB = harness::StatusField(client->Pid(), "RssAnon");
    return true;
}

bool Pair::Exchange(const std::string& label, bool record)
{
    // Over UDP the host answers whoever wrote last: the client writes first.
    std::string ping = "ping " + label + "\n";
    std::string pong = "pong " + label + "\n";
    auto typed = Clock::now();
    client->Write(ping);
    if (!host->WaitFor(ping, harness::ReplyWait()))
        return false;
    auto arrived = Clock::now();
    host->Write(pong);
    if (!client->WaitFor(pong, harness::ReplyWait()))
        return false;
    auto answered = Clock::now();
    if (record) {
        there.push_back(MicrosBetween(typed, arrived));
        back.push_back(MicrosBetween(arrived, answered));
        round.push_back(MicrosBetween(typed, answered));
    }
    return true;
}

void Pair::MeasureExchange(int index)
{
    if (!Exchange(std::to_string(index), true))
        ++failed;
    std::this_thread::sleep_for(Millis(1));
}

}  // namespace bench
