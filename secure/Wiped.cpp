#include "Wiped.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
#endif

namespace secure {

void Wipe(void* data, std::size_t size)
{
    if (size == 0)
        return;  // data may then be null
#ifdef _WIN32
    SecureZeroMemory(data, size);
#else
    explicit_bzero(data, size);
#endif
}

// A short text moves into this object's own bytes, which are marked too.
SecretText::SecretText(SecretText&& other) noexcept : text(std::move(other.text))
{
    KeepOutOfDumps(text.data(), text.capacity());
    other.WipeText();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept
{
    if (this != &other) {
        WipeText();
        text = std::move(other.text);
        KeepOutOfDumps(text.data(), text.capacity());
        other.WipeText();
    }
    return *this;
}

SecretText::~SecretText()
{
    WipeText();
}

SecretText::SecretText(std::size_t capacity)
{
    text.reserve(capacity);
    KeepOutOfDumps(text.data(), text.capacity());
}

bool SecretText::Append(std::string_view bytes)
{
    std::size_t room = text.capacity() - text.size();
    text.append(bytes.substr(0, room));
    return bytes.size() <= room;
}

void SecretText::WipeText()
{
    // The whole buffer, the short-string buffer of a moved-from text
    // included: what lay past the end before a shortening is secret too.
    text.resize(text.capacity());
    Wipe(text.data(), text.size());
    text.clear();
}

}  // namespace secure
