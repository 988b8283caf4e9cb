// Memory that holds a secret or a key is wiped when it goes, so that no
// copy of it outlives its use in freed heap or a dead stack frame, and is
// kept out of dumps while it lives (see Dumps.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Dumps.h"

namespace secure {

// Zeroes size bytes in a way the compiler may not leave out.
void Wipe(void* data, std::size_t size);

// A fixed number of secret bytes: a key, a chaining key, a private key.
template <std::size_t N>
class Wiped {
public:
    Wiped() { KeepOutOfDumps(bytes.data(), N); }
    Wiped(const Wiped& other) : bytes(other.bytes) { KeepOutOfDumps(bytes.data(), N); }
    Wiped& operator=(const Wiped&) = default;
    ~Wiped() { Wipe(bytes.data(), bytes.size()); }

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    static constexpr std::size_t size() { return N; }
    std::span<std::uint8_t, N> span() { return bytes; }
    std::span<const std::uint8_t, N> span() const { return bytes; }

private:
    std::array<std::uint8_t, N> bytes{};
};

constexpr std::size_t KEY_SIZE = 32;
using Key = Wiped<KEY_SIZE>;

// A secret's text. Its buffer is reserved once and never grows, so that
// no reallocation leaves an unwiped copy behind.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::size_t capacity);
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText();

    // Appends as much of bytes as the reserved capacity holds; false when
    // something did not fit.
    bool Append(std::string_view bytes);
    std::string_view View() const { return text; }
    bool Empty() const { return text.empty(); }

private:
    void WipeText();

    std::string text;
};

}  // namespace secure
