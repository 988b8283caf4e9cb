#include "Hosts.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <thread>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using harness::HostProcess;
using harness::Millis;
using harness::TCP;
using harness::UDP;

std::string self = "/proc/self/exe";

double MillisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<std::string> ListenCommand(Program program, int protocol, std::uint16_t port,
                                       const std::string& variantPath = "")
{
    std::string number = std::to_string(port);
    bool overTcp = protocol == TCP;
    switch (program) {
        case Program::Variant: return {variantPath, overTcp ? "--tcp" : "--udp", "--port", number};
        case Program::Ours: {
            std::vector<std::string> words = harness::HostCommand();
            words.insert(words.end(), {overTcp ? "--tcp" : "--udp", "--port", number});
            return words;
        }
        case Program::Floor: return {self, "--floor", overTcp ? "tcp" : "udp", number};
        case Program::Nc:
            if (overTcp)
                return {"nc", "-l", number};
            return {"nc", "-u", "-l", number};
        case Program::Ncat:
            if (overTcp)
                return {"ncat", "-l", number};
            return {"ncat", "-u", "-l", number};
        case Program::Socat:
            if (overTcp)
                return {"socat", "TCP-LISTEN:" + number + ",reuseaddr", "STDIO"};
            return {"socat", "UDP-LISTEN:" + number, "STDIO"};
        case Program::OursExe:
            return {WindowsBuild() + "/wine-run", WindowsBuild() + "/Server/chat-server.exe",
                    overTcp ? "--tcp" : "--udp", "--port", number};
        case Program::FloorExe:
            return {WindowsBuild() + "/wine-run", WindowsBuild() + "/bench/winsock-floor.exe",
                    overTcp ? "tcp" : "udp", number};
    }
    return {};
}

// The program's path through PATH, or "" when it is not installed.
std::string Which(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

bool IsBurstLine(std::string_view line, int sent, std::vector<bool>& seen)
{
    constexpr std::string_view PREFIX = "burst ";
    if (!line.starts_with(PREFIX) || line.size() == PREFIX.size() ||
        line.size() > PREFIX.size() + 9)
        return false;
    int index = 0;
    for (char c : line.substr(PREFIX.size())) {
        if (c < '0' || c > '9')
            return false;
        index = index * 10 + (c - '0');
    }
    // "burst 07" is no line that was sent.
    if (line[PREFIX.size()] == '0' && line.size() > PREFIX.size() + 1)
        return false;
    if (index >= sent || seen[static_cast<std::size_t>(index)])
        return false;
    seen[static_cast<std::size_t>(index)] = true;
    return true;
}

}  // namespace

std::string ProgramName(Program program)
{
    switch (program) {
        case Program::Ours: return "ours";
        case Program::Floor: return "floor";
        case Program::Nc: return "nc";
        case Program::Ncat: return "ncat";
        case Program::Socat: return "socat";
        case Program::OursExe: return "ours.exe";
        case Program::FloorExe: return "floor.exe";
        case Program::Variant: return "variant";
    }
    return "?";
}

bool IsOurs(Program program)
{
    return program == Program::Ours || program == Program::OursExe || program == Program::Variant;
}

std::string WindowsBuild()
{
#ifndef CHAT_BENCH_WINDOWS_BUILD
#define CHAT_BENCH_WINDOWS_BUILD "build/windows"
#endif
    const char* build = std::getenv("CHAT_BENCH_WINDOWS_BUILD");
    return build ? build : CHAT_BENCH_WINDOWS_BUILD;
}

const char* ProtocolName(int protocol)
{
    return protocol == TCP ? "tcp" : "udp";
}

bool Installed(Program program)
{
    if (program == Program::Ours || program == Program::Floor || program == Program::Variant)
        return true;
    if (program == Program::OursExe || program == Program::FloorExe) {
        std::vector<std::string> words = ListenCommand(program, UDP, 0);
        return access(words[0].c_str(), X_OK) == 0 && access(words[1].c_str(), R_OK) == 0;
    }
    return !Which(ProgramName(program)).empty();
}

void SetSelf(const std::string& path)
{
    self = path;
}

std::unique_ptr<HostProcess> Listen(Program program, int protocol, std::uint16_t port,
                                    const std::vector<std::string>& extra,
                                    const std::string& variantPath)
{
    auto deadline = Clock::now() + harness::StartupWait();
    std::vector<std::string> command = ListenCommand(program, protocol, port, variantPath);
    if (IsOurs(program))
        command.insert(command.end(), extra.begin(), extra.end());
    auto process = std::make_unique<HostProcess>(command);
    if (IsOurs(program)) {
        std::string ready = "Server port is: " + std::to_string(port) + "\n";
        return process->WaitFor(ready, harness::StartupWait()) ? std::move(process) : nullptr;
    }
    // Polled closely: the tools come up in a millisecond or two.
    while (!PortInUse(port, protocol == TCP)) {
        if (Clock::now() > deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return process;
}

BurstCount CountBurst(const std::string& output, int sent)
{
    BurstCount count;
    count.sent = sent;
    std::vector<bool> seen(static_cast<std::size_t>(sent), false);
    std::string_view rest = output;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        // Bytes after the last line end are a line cut short.
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.starts_with("* "))
            continue;
        if (IsBurstLine(line, sent, seen))
            ++count.whole;
        else
            ++count.broken;
    }
    return count;
}

Host::Host(Program program, int protocol, Framing framing, bool connect)
    : program(program),
      protocol(protocol),
      framing(IsOurs(program) ? framing : Framing::Line),
      connect(connect)
{
}

Host::Host(const Variant& variant, int protocol)
    : program(Program::Variant),
      variant(variant),
      protocol(protocol),
      framing(Framing::Nul),
      connect(true)
{
}

std::string Host::Name() const
{
    std::string name = (program == Program::Variant ? variant.name : ProgramName(program)) + " " +
                       ProtocolName(protocol);
    if (IsOurs(program) && framing == Framing::Line)
        name += " lines";
    if (!connect)
        name += " waiting";
    return name;
}

bool Host::Start()
{
    port = harness::FreePort();
    auto launched = Clock::now();
    process = Listen(program, protocol, port, {}, variant.path);
    if (!process)
        return false;
    startupMs = MillisSince(launched);
    if (!connect)
        return true;
    if (protocol == UDP) {
        udp = std::make_unique<harness::UdpPeer>();
        return true;
    }
    tcp = std::make_unique<harness::TcpPeer>();
    if (!tcp->Connect(port, harness::StartupWait()))
        return false;
    // Ours tells of the client; the notice is no message.
    return !IsOurs(program) || process->WaitFor(" connected\n", harness::ReplyWait());
}

bool Host::Send(const std::string& text)
{
    std::string message = framing == Framing::Nul ? harness::Nul(text) : text + "\n";
    return protocol == UDP ? udp->SendTo(port, message) : tcp->Send(message);
}

void Host::MeasureLatency(int index)
{
    std::string text = "latency " + std::to_string(index);
    auto sent = Clock::now();
    Send(text);
    if (process->WaitFor(text + "\n", harness::ReplyWait()))
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    // Spaced apart: each message finds its host idle.
    std::this_thread::sleep_for(Millis(1));
}

void Host::MeasureBurst(int messages)
{
    // A latency line that came too late is no part of the burst.
    process->ReadFor(Millis(20));
    for (int i = 0; i < messages; ++i)
        Send("burst " + std::to_string(i));
    std::string shown;
    // Until all have come, or nothing more comes for 300 ms; at most 30 s.
    auto deadline = Clock::now() + std::chrono::seconds(30);
    for (int quiet = 0; quiet < 6 && Clock::now() < deadline;) {
        std::string more = process->ReadFor(Millis(50));
        quiet = more.empty() ? quiet + 1 : 0;
        shown += more;
        if (!more.empty() && shown.back() == '\n' && CountBurst(shown, messages).whole == messages)
            break;
    }
    burst = CountBurst(shown, messages);
}

}  // namespace bench
