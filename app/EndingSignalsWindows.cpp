#include <windows.h>

#include "EndingSignals.h"

namespace platform {

namespace {

const Wake* ringing = nullptr;
volatile LONG caught = 0;
// Set once the forwarding is removed: the handler then lets the next
// handlers run, the console's (which puts the console back) and the
// default one, which ends the process with STATUS_CONTROL_C_EXIT.
HANDLE removed = nullptr;
// CTRL_CLOSE gives a handler 5 s before the process is ended anyway.
constexpr DWORD HOLD_MS = 4000;

BOOL WINAPI OnControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT)
        return FALSE;
    // The handler runs on a thread of its own: the loop's wait takes the
    // ring, removes the forwarding and sets removed.
    if (InterlockedCompareExchange(&caught, static_cast<LONG>(type) + 1, 0) == 0)
        ringing->Ring();
    WaitForSingleObject(removed, HOLD_MS);
    return FALSE;
}

}  // namespace

void CatchEndingSignals(const Wake& wake)
{
    ringing = &wake;
    removed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Registered after the console's handler, so called before it.
    SetConsoleCtrlHandler(OnControl, TRUE);
}

void ReleaseEndingSignals()
{
    SetConsoleCtrlHandler(OnControl, FALSE);
}

int CaughtSignal()
{
    return static_cast<int>(caught);
}

void EndAsSignalled(int)
{
    SetEvent(removed);
    // The default handler ends the process from the handler's thread.
    Sleep(HOLD_MS + 1000);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace platform
