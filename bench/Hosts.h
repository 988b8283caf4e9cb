// The receiving ends under measurement: our host and the tools it is compared
// with, each a child process with a loopback peer that sends to it. What is
// measured is the time from the peer's send to the line on the child's
// standard output, and what a burst loses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"
#include "ProcFigures.h"

namespace bench {

// A variant is another build of our host, named on the command line, run
// next to ours to see what one change to it costs.
enum class Program { Ours, Floor, Nc, Ncat, Socat, OursExe, FloorExe, Variant };
constexpr Program PROGRAMS[] = {Program::Ours, Program::Floor, Program::Nc, Program::Ncat,
                                Program::Socat};
// The Windows build's host and its own floor (bench/WinsockFloor.cpp), run
// under Wine by chat-bench --windows.
constexpr Program WINDOWS_PROGRAMS[] = {Program::OursExe, Program::FloorExe};
bool IsOurs(Program program);  // any build of our host
// The Windows build: CHAT_BENCH_WINDOWS_BUILD, or the one configured.
std::string WindowsBuild();

struct Variant {
    std::string name;
    std::string path;  // its chat-server
};

// How the peer ends each message: with the chat's NUL, or with "\n" the way
// netcat sends a line. The other programs copy bytes and get lines.
enum class Framing { Nul, Line };

std::string ProgramName(Program program);
const char* ProtocolName(int protocol);  // "udp", "tcp"
bool Installed(Program program);
// The benchmark's own path, which runs the floor; set once from main.
void SetSelf(const std::string& path);

// Launches the program listening on the port and waits until it is ready:
// ours prints its "Server port is" line once it listens; the others say
// nothing, and are ready once the port is bound. Null when it is not ready
// in time. extra goes after our host's own options; variantPath is the
// host of a Variant.
std::unique_ptr<harness::HostProcess> Listen(Program program, int protocol, std::uint16_t port,
                                             const std::vector<std::string>& extra = {},
                                             const std::string& variantPath = "");

struct BurstCount {
    int sent = 0;
    int whole = 0;   // lines shown exactly as sent, each once
    int broken = 0;  // any other line: a piece, two joined, a repeat, an empty one
    int Lost() const { return sent - whole; }
};

// Tells the lines "burst 0" to "burst sent-1" in the output from the rest;
// notices ("* ...") are neither.
BurstCount CountBurst(const std::string& output, int sent);

class Host {
public:
    // A host that is never connected to stays a TCP listener waiting for
    // its client, and is there to be watched idle.
    Host(Program program, int protocol, Framing framing, bool connect = true);
    Host(const Variant& variant, int protocol);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    std::string Name() const;  // "ours udp", "ours tcp lines", "nc tcp waiting"
    Program Kind() const { return program; }
    int Protocol() const { return protocol; }
    Framing Frame() const { return framing; }
    bool Connects() const { return connect; }
    std::uint16_t Port() const { return port; }
    pid_t Pid() const { return process ? process->Pid() : -1; }

    // Launches it, waits until it is ready, and connects the peer if asked.
    bool Start();
    // The time from launch to ready, as Listen tells ready.
    double StartupMs() const { return startupMs; }

    void MeasureLatency(int index);
    void MeasureBurst(int messages);

    std::vector<double> latencies;  // microseconds
    Usage whileMeasuring;           // its own use over the latency messages
    BurstCount burst;
    Usage idle;
    long peakKiB = -1;

private:
    bool Send(const std::string& text);

    Program program;
    Variant variant;
    int protocol;
    Framing framing;
    bool connect;
    std::uint16_t port = 0;
    double startupMs = -1;
    // Declared before the peers, so that they are closed before it is ended:
    // a TCP host may end by itself when its client leaves, and is then only
    // reaped.
    std::unique_ptr<harness::HostProcess> process;
    std::unique_ptr<harness::UdpPeer> udp;
    std::unique_ptr<harness::TcpPeer> tcp;
};

}  // namespace bench
