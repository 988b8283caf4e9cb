// Runs a Windows console program with its standard input on a Windows pipe
// fed from this program's own standard input, and ends with its status.
//
//   stdin-relay PROGRAM [ARGUMENTS...]
//
// Under Wine, a pipe from a Linux test is not a Windows pipe, so the
// program could not look into it without reading (PeekNamedPipe fails);
// through the relay it sees a pipe as it would on Windows. The program is
// put in a job that ends with the relay, so ending the relay ends both.
#include <windows.h>

#include <string>

namespace {

HANDLE pipeWriter = nullptr;

DWORD WINAPI Relay(void*)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        DWORD written = 0;
        if (!WriteFile(pipeWriter, buffer, got, &written, nullptr))
            break;
    }
    CloseHandle(pipeWriter);  // the program sees the end of its input
    return 0;
}

HANDLE Inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

// The command line after this program's own name.
std::string ProgramCommandLine()
{
    const char* line = GetCommandLineA();
    bool quoted = false;
    for (; *line && (quoted || (*line != ' ' && *line != '\t')); ++line) {
        if (*line == '"')
            quoted = !quoted;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

}  // namespace

int main()
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE pipeReader = nullptr;
    if (!CreatePipe(&pipeReader, &pipeWriter, &inherit, 0))
        return 120;
    SetHandleInformation(pipeWriter, HANDLE_FLAG_INHERIT, 0);

    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = pipeReader;
    startup.hStdOutput = Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
    std::string command = ProgramCommandLine();
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process))
        return 121;
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(pipeReader);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);

    CreateThread(nullptr, 0, Relay, nullptr, 0, nullptr);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
