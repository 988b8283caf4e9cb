// Whether asking for the system's handle list is safe. libgcrypt's Windows
// entropy gatherer, which a secure program runs as it first draws random
// bytes, asks NtQuerySystemInformation for SystemHandleInformation (class
// 16), as process viewers do. On Windows the call answers, or fails with
// a status such as STATUS_INFO_LENGTH_MISMATCH when the buffer is short
// ("NtQuerySystemInformation function", Microsoft Learn); it cannot harm
// another process. Under Wine 8.0 the prefix's one wineserver makes the
// answer by walking every process's handle table. A table that holds no
// handle yet has -1 for its last index, and the walk, counting unsigned,
// then runs off its end and the server dies ("wineserver crashed, please
// enable coredumps"), taking every program of the prefix with it. A core
// of the server stopped in that walk at entry 30787 of such a table; its
// request trace (wineserver -d1) ended with the query, just after a
// program started from Unix had begun its first thread.
//
// Run with no argument, the probe asks for the list again and again for 20
// seconds and prints how many answers it had; run with "child" it ends at
// once. Start it, and meanwhile start Wine programs from the shell:
//
//   build/windows/wine-run build/windows/tests/SystemHandlesProbe.exe &
//   for i in $(seq 40); do
//       build/windows/wine-run build/windows/tests/SystemHandlesProbe.exe child
//   done; wait
//
// Windows would print "answers: N in 20 s" and exit 0. Under Wine the
// probe's output stops after "asking", a child prints "wineserver crashed",
// and the probe ends with its server. Children that the probe starts
// itself (CreateProcess) did not bring it about in 180,000 queries. Exit
// status 0 when every query was answered, 1 when one failed with another
// status, 2 when the probe could not be made.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONGLONG kAskingMs = 20000;

// One query as the gatherer makes it: a buffer that grows until it holds
// the list. Gives the final status.
LONG AskForHandles(QuerySystemInformation query, std::vector<char>& buffer)
{
    for (int grow = 0; grow < 16; ++grow) {
        ULONG needed = 0;
        LONG status = query(kSystemHandleInformation, buffer.data(),
                            static_cast<ULONG>(buffer.size()), &needed);
        if (status != kInfoLengthMismatch)
            return status;
        buffer.resize(needed > buffer.size() ? needed + 4096 : buffer.size() * 2);
    }
    return kInfoLengthMismatch;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "child") == 0)
        return 0;
    auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return 2;
    std::printf("asking\n");
    std::fflush(stdout);
    std::vector<char> buffer(1 << 16);
    long answers = 0;
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < kAskingMs; ++answers) {
        LONG status = AskForHandles(query, buffer);
        if (status < 0) {
            std::printf("status 0x%08lx\n", static_cast<unsigned long>(status));
            return 1;
        }
    }
    std::printf("answers: %ld in %llu s\n", answers, kAskingMs / 1000);
    return 0;
}
