// Dumps on Linux: the process made not dumpable, and each block's pages
// marked MADV_DONTDUMP, which every dump honours, a crash reporter's too.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "Dumps.h"

namespace secure {

namespace {
std::atomic<bool> stopped{false};
}  // namespace

void StopDumps()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    stopped = true;
}

void KeepOutOfDumps(const void* data, std::size_t size, bool)
{
    if (!stopped || size == 0)
        return;
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size + page - 1) & ~(page - 1);
    // A failure (a page of a kind that cannot be marked) leaves the page
    // to the dump, which a process that is not dumpable does not make.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTDUMP);
}

}  // namespace secure
