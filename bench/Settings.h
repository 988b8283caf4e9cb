// How much the benchmark measures: a full run, the short one CI makes, or
// the latency alone with each host left asleep between its messages.
#pragma once

namespace bench {

struct Settings {
    int latencyMessages = 500;  // to each host, and lines each way per pair
    int burstMessages = 2000;   // none: no bursts
    int idleSeconds = 10;       // none: no idle figures
    int startupLaunches = 9;    // of each program, on each protocol
    int handshakes = 200;       // secure mode's, timed in this process; none: not timed
    // A pause after each round of one message to every host, so that each
    // wakes from a real sleep, as it does in a chat between people.
    int roundGapMs = 0;
    bool roundTrips = true;

    static Settings Quick() { return {40, 200, 1, 2, 20, 0, true}; }
    static Settings Spaced() { return {400, 0, 0, 0, 0, 20, false}; }
};

}  // namespace bench
