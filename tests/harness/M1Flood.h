// A stranger's flood at a secure UDP host: cookie-less M1s (type 0x21, 49
// bytes, each with a sid and share of its own, as docs/secure-protocol.md
// gives them) from one loopback address other than the client's, on a
// thread of its own, as fast as one socket sends them or at a set rate.
// Bounded in count and in time; ended and joined when it goes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace harness {

class M1Flood {
public:
    struct Bounds {
        std::uint64_t most = 0;  // datagrams
        std::chrono::milliseconds limit{0};
        int perSecond = 0;  // 0: as fast as it goes
    };

    // from: a loopback address such as "127.0.0.2"; port: the host's.
    M1Flood(const std::string& from, std::uint16_t port, Bounds bounds);
    ~M1Flood();
    M1Flood(const M1Flood&) = delete;
    M1Flood& operator=(const M1Flood&) = delete;

    // Whether the socket was bound to from: without it, nothing is sent.
    bool Bound() const { return bound; }
    std::uint64_t Sent() const { return sent.load(); }
    bool Running() const { return !done.load(); }
    void Stop();

private:
    void Run(std::uint16_t port, Bounds bounds);

    int fd = -1;
    bool bound = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> sent{0};
    std::thread sender;
};

}  // namespace harness
