// What Wine does with a Unix SIGINT (or SIGTERM) sent to a Windows program
// that has no console, as a test sends one to the host under Wine. Windows
// has no such signal from outside: a console program hears Ctrl-C,
// Ctrl-Break and the console's closing through its console control
// handlers ("SetConsoleCtrlHandler", "HandlerRoutine", Microsoft Learn),
// on a thread the system makes for each; a program without a console hears
// none of them, and GenerateConsoleCtrlEvent reaches only processes that
// share the caller's console.
//
// The probe registers a console control handler and the C runtime's
// SIGINT and SIGTERM handlers, prints "ready" and its Windows process id,
// and waits up to 10 s, then prints what came:
//
//   build/windows/wine-run build/windows/tests/CtrlSignalProbe.exe < /dev/null > out &
//   sleep 2; kill -INT $!; wait $!; echo "status $?"; cat out
//
// (wine-run's process is the program's own; run the probe with no console,
// its output a file or a pipe.) Windows would print "nothing in 10 s": no
// handler runs. Exit status 0 when a handler ran, 1 when none did.
#include <windows.h>

#include <csignal>
#include <cstdio>

namespace {

volatile LONG controlType = -1;
volatile std::sig_atomic_t runtimeSignal = 0;

BOOL WINAPI OnControl(DWORD type)
{
    InterlockedExchange(&controlType, static_cast<LONG>(type));
    // Handled: the next handler, the default one that ends the process,
    // does not run, so that the probe can say what came.
    return TRUE;
}

void OnSignal(int number)
{
    runtimeSignal = number;
}

const char* ControlName(LONG type)
{
    switch (type) {
        case CTRL_C_EVENT: return "CTRL_C_EVENT";
        case CTRL_BREAK_EVENT: return "CTRL_BREAK_EVENT";
        case CTRL_CLOSE_EVENT: return "CTRL_CLOSE_EVENT";
        case CTRL_LOGOFF_EVENT: return "CTRL_LOGOFF_EVENT";
        case CTRL_SHUTDOWN_EVENT: return "CTRL_SHUTDOWN_EVENT";
        default: return "another event";
    }
}

}  // namespace

int main()
{
    SetConsoleCtrlHandler(OnControl, TRUE);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("ready, console %s, process %lu\n", GetConsoleWindow() ? "yes" : "none",
                GetCurrentProcessId());
    std::fflush(stdout);
    for (int waited = 0; waited < 100; ++waited) {
        if (controlType >= 0 || runtimeSignal != 0)
            break;
        Sleep(100);
    }
    if (controlType >= 0)
        std::printf("console control handler: %s\n", ControlName(controlType));
    if (runtimeSignal != 0)
        std::printf("C runtime handler: %s\n", runtimeSignal == SIGINT ? "SIGINT" : "SIGTERM");
    if (controlType < 0 && runtimeSignal == 0)
        std::printf("nothing in 10 s\n");
    std::fflush(stdout);
    return controlType >= 0 || runtimeSignal != 0 ? 0 : 1;
}
