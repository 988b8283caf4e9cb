#include "SecretStore.h"

#include <gcrypt.h>

#include <cstring>

#include "Wiped.h"

namespace secure {

SecretStore::~SecretStore()
{
    Clear();
}

void SecretStore::Clear()
{
    if (bytes != nullptr) {
        Wipe(bytes, CAPACITY);
        gcry_free(bytes);
    }
    bytes = nullptr;
    size = 0;
}

bool SecretStore::Set(std::string_view normalised)
{
    Clear();
    if (normalised.empty() || normalised.size() > CAPACITY)
        return false;
    // Always the whole capacity, so that the secret's length shows nowhere
    // in the pool.
    bytes = static_cast<std::uint8_t*>(gcry_malloc_secure(CAPACITY));
    if (bytes == nullptr)
        return false;
    std::memcpy(bytes, normalised.data(), normalised.size());
    size = normalised.size();
    return true;
}

}  // namespace secure
