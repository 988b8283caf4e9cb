// The normalised secret for the whole run: the host needs it for every
// attempt, a UDP client for a new handshake. It lives in libgcrypt's secure
// memory, which the library locks into memory where the system allows, and
// is wiped when the store goes.
#pragma once

#include <cstddef>
#include <string_view>

#include "Primitives.h"

namespace secure {

class SecretStore {
public:
    static constexpr std::size_t CAPACITY = 1024;

    SecretStore() = default;
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;
    ~SecretStore();

    // False when normalised is empty or longer than CAPACITY, or the
    // library has no secure memory left; the store is then empty.
    bool Set(std::string_view normalised);
    Bytes View() const { return Bytes(bytes, size); }

private:
    void Clear();

    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

}  // namespace secure
