#include "Library.h"

#include <gcrypt.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

#include "Dumps.h"

namespace secure {

namespace {
// gcry_ecc_mul_point came with 1.10.
constexpr const char* MINIMUM_VERSION = "1.10.0";
// A few cipher and MAC contexts at a time; the pool grows beyond this
// (unlocked, and not kept out of dumps) if ever needed.
constexpr int SECURE_MEMORY_SIZE = 32768;

std::atomic<Failure> onFailure{nullptr};
std::atomic<bool> failing{false};

[[noreturn]] void Fail()
{
    // A failure while failing (the program's handler calling into the
    // library) ends at once.
    Failure failure = onFailure;
    if (!failing.exchange(true) && failure != nullptr)
        failure();
    std::_Exit(1);
}

// Everything the library logs comes here instead of to the standard
// error, where on Windows its entropy gatherer's notes ("you should run
// 'diskperf -y'") would show on the console. Its notes, warnings and
// errors tell a person using the chat nothing they can act on; an error
// the library cannot go on from would be followed by its abort.
void OnLibraryLog(void*, int level, const char*, va_list)
{
    if (level == GCRY_LOG_FATAL || level == GCRY_LOG_BUG)
        Fail();
}

// The library's fatal errors (out of memory among them), which would
// otherwise write the library's own text and abort.
void OnLibraryFatal(void*, int, const char*)
{
    Fail();
}

struct Range {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

bool Secure(std::uintptr_t address)
{
    return gcry_is_secure(reinterpret_cast<const void*>(address)) != 0;
}

// How many bytes beyond address, in direction step (1 or -1), are secure
// too; false when all of reach is.
bool SecureRun(std::uintptr_t address, std::intptr_t step, std::uintptr_t reach,
               std::uintptr_t& run)
{
    std::uintptr_t inside = 0, outside = reach;
    if (Secure(address + static_cast<std::uintptr_t>(step) * outside))
        return false;
    while (outside - inside > 1) {
        std::uintptr_t middle = inside + (outside - inside) / 2;
        if (Secure(address + static_cast<std::uintptr_t>(step) * middle))
            inside = middle;
        else
            outside = middle;
    }
    run = inside;
    return true;
}

// The library's secure pool, as gcry_is_secure tells it: the library
// hands out no address of its pool, so its two ends are found by halving
// the distance from a block allocated in it, within a reach either side
// that the one block of the pool is smaller than.
bool FindPool(Range& pool)
{
    void* probe = gcry_malloc_secure(1);
    if (probe == nullptr)
        return false;
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(probe);
    gcry_free(probe);
    constexpr std::uintptr_t REACH = 4 * SECURE_MEMORY_SIZE;
    std::uintptr_t below = 0, above = 0;
    if (!Secure(at) || !SecureRun(at, -1, REACH, below) || !SecureRun(at, 1, REACH, above))
        return false;
    pool.start = at - below;
    pool.end = at + above + 1;
    return true;
}

}  // namespace

bool Start(Failure failure)
{
    onFailure = failure;
    // Before any other call, so that nothing the library says is missed.
    gcry_set_log_handler(OnLibraryLog, nullptr);
    gcry_set_fatalerror_handler(OnLibraryFatal, nullptr);
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P))
        return true;
    // libgpg-error's own set-up, which a constructor of its would otherwise
    // run at every start, plain mode's included; it does nothing the second
    // time.
    gpg_err_init();
    // Random bytes straight from the system's source (getrandom on Linux)
    // rather than through the library's own pool, whose mixing code and
    // state would stay resident for nothing; chosen before the set-up, as
    // the library asks.
    gcry_control(GCRYCTL_SET_PREFERRED_RNG_TYPE, GCRY_RNG_TYPE_SYSTEM);
    if (!gcry_check_version(MINIMUM_VERSION))
        return false;
    // The pool is locked into memory where the system allows it; where it
    // does not, the chat goes on without a word, as its secret would only
    // risk reaching swap.
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    gcry_control(GCRYCTL_INIT_SECMEM, SECURE_MEMORY_SIZE, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
}

void KeepSecretsOutOfDumps()
{
    StopDumps();
    // Should the pool not be found, the process still makes no core file;
    // only a crash reporter's dump would hold it.
    Range pool;
    if (FindPool(pool))
        KeepOutOfDumps(reinterpret_cast<const void*>(pool.start), pool.end - pool.start, true);
}

}  // namespace secure
