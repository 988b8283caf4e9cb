#include <signal.h>
#include <unistd.h>

#include <iterator>

#include "EndingSignals.h"

namespace platform {

namespace {

// A hang-up too: the terminal's closing, as CTRL_CLOSE is on Windows.
constexpr int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int COUNT = static_cast<int>(std::size(CAUGHT));
// What each had before: the console's handler on a terminal (which puts
// the terminal back and raises the signal again with its default), or the
// default itself.
struct sigaction before[COUNT];
const Wake* ringing = nullptr;
volatile sig_atomic_t caught = 0;

void OnEnding(int number)
{
    caught = number;
    ringing->Ring();
}

}  // namespace

void CatchEndingSignals(const Wake& wake)
{
    ringing = &wake;
    for (int i = 0; i < COUNT; ++i) {
        sigaction(CAUGHT[i], nullptr, &before[i]);
        if (before[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnEnding;
        sigemptyset(&action.sa_mask);
        sigaction(CAUGHT[i], &action, nullptr);
    }
}

void ReleaseEndingSignals()
{
    for (int i = 0; i < COUNT; ++i)
        sigaction(CAUGHT[i], &before[i], nullptr);
}

int CaughtSignal()
{
    return caught;
}

void EndAsSignalled(int number)
{
    for (int i = 0; i < COUNT; ++i) {
        if (CAUGHT[i] == number)
            sigaction(number, &before[i], nullptr);
    }
    raise(number);
    // A handler before that came back: the default, as a kill would end.
    signal(number, SIG_DFL);
    raise(number);
    _exit(128 + number);
}

}  // namespace platform
