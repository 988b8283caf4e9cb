// Strangers who keep a TCP host's connections: a number of connections
// from one loopback address of their own (so that the host can tell them
// from the client under test), each silent or sending one byte and then
// nothing, and each opened again the moment the host closes it. They run
// on a thread of their own until stopped, or until their limit passes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "Loopback.h"

namespace harness {

class Strangers {
public:
    enum class Kind { Silent, OneByte };

    Strangers(std::uint16_t hostPort, int count, Kind kind, Millis limit,
              std::string from = "127.0.0.2");
    ~Strangers();  // stops, and closes every connection
    Strangers(const Strangers&) = delete;
    Strangers& operator=(const Strangers&) = delete;

    void Stop();
    // Connections made so far, the first ones included.
    int Opened() const { return opened; }
    // Of the connections the host ended, those it told refusal 3 first
    // (`00 01 03`, then the end) and those it ended with nothing or
    // anything else (a reset included).
    int Refused() const { return refused; }
    int Bare() const { return bare; }
    // A socket could not be made or bound: the flood never ran whole.
    bool Failed() const { return failed; }

private:
    void Run(std::uint16_t hostPort, int count, Kind kind, Millis limit, std::string from);

    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::atomic<int> refused{0};
    std::atomic<int> bare{0};
    std::atomic<bool> failed{false};
    std::thread thread;
};

}  // namespace harness
