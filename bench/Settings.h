// How much the benchmark measures: a full run, or the short one CI makes.
#pragma once

namespace bench {

struct Settings {
    int latencyMessages = 500;  // to each host, and lines each way per pair
    int burstMessages = 2000;
    int idleSeconds = 10;
    int startupLaunches = 9;  // of each program, on each protocol
    int handshakes = 200;     // secure mode's, timed in this process

    static Settings Quick() { return {40, 200, 1, 2, 20}; }
};

}  // namespace bench
