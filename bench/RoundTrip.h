// Two ends of a chat on loopback, each a child process whose standard input
// is typed into and whose standard output is read: chat-server with
// chat-client, plain or in secure mode, or netcat listening with netcat
// connecting. Measured is the
// time from a line typed at the client to its line at the host, and from the
// host's answer to its line at the client.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "ProcFigures.h"

namespace bench {

class Pair {
public:
    // secure: ours with --secure at both ends, CHAT_SECRET from the
    // benchmark's environment.
    Pair(bool ours, int protocol, bool secure = false)
        : ours(ours), secure(secure), protocol(protocol)
    {
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    std::string Name() const;  // "ours udp", "secure udp", "nc tcp"
    bool Ours() const { return ours; }
    bool Secure() const { return secure; }
    int Protocol() const { return protocol; }
    pid_t HostPid() const { return host ? host->Pid() : -1; }
    pid_t ClientPid() const { return client ? client->Pid() : -1; }

    // Starts both ends, sees them connected, and exchanges a few lines that
    // are not counted.
    bool Start();
    // One line there and one back, recorded.
    void MeasureExchange(int index);

    // Microseconds.
    std::vector<double> there;
    std::vector<double> back;
    std::vector<double> round;
    int failed = 0;
    Usage clientIdle;
    long hostPeakKiB = -1;
    long clientPeakKiB = -1;
    // Resident memory once started and warmed up: in secure mode after the
    // handshake.
    long hostStartedKiB = -1;
    long clientStartedKiB = -1;
    // Of which anonymous memory, the heap's above all; the rest is mapped
    // from files, the programs' own code among it.
    long hostStartedAnonKiB = -1;
    long clientStartedAnonKiB = -1;

private:
    bool Exchange(const std::string& label, bool record);

    bool ours;
    bool secure;
    int protocol;
    // Declared in this order so that the client is ended before the host.
    std::unique_ptr<harness::HostProcess> host;
    std::unique_ptr<harness::HostProcess> client;
};

}  // namespace bench
