// Keeps an error that repeats on every retry from flooding the console: a
// status is shown when it differs from the one before, and again after a
// success.
#pragma once

#include "NetStatus.h"

class RepeatedError {
public:
    // The outcome of one attempt; true when a failure is to be shown.
    bool Report(NetStatus status)
    {
        bool show = status != 0 && status != last;
        last = status;
        return show;
    }

private:
    NetStatus last = 0;
};
