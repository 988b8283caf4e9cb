#include "Settled.h"

namespace harness {

long SettledCount(HostProcess& host, const std::function<long()>& count, Millis period, long most)
{
    const int periods = 10;
    long added = 0;
    for (int i = 0; i < periods; ++i) {
        long before = count();
        host.ReadFor(period);
        added = count() - before;
        if (added <= most)
            break;
    }
    return added;
}

}  // namespace harness
