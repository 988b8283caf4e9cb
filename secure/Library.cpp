#include "Library.h"

#include <gcrypt.h>

namespace secure {

namespace {
// gcry_ecc_mul_point came with 1.10.
constexpr const char* MINIMUM_VERSION = "1.10.0";
// A few cipher and MAC contexts at a time; the pool grows beyond this
// (unlocked) if ever needed.
constexpr int SECURE_MEMORY_SIZE = 32768;
}  // namespace

bool Start()
{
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

}  // namespace secure
