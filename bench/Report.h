// Prints what a run measured: the message table, the idle table, the round
// trips, and each target with whether this run met it.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Hosts.h"
#include "RoundTrip.h"
#include "SecureFigures.h"
#include "Settings.h"

namespace bench {

struct Results {
    const std::vector<std::unique_ptr<Host>>& hosts;
    const std::vector<std::unique_ptr<Pair>>& pairs;
    // Median start-up in ms of each program on each protocol.
    std::map<std::pair<Program, int>, double> startupMs;
    Settings settings;
    long grantedReceiveBuffer = -1;  // to ours over UDP
    SecureFigures secure;
};

void PrintReport(const Results& results);

}  // namespace bench
