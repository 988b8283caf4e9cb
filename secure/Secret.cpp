#include "Secret.h"

#include <gcrypt.h>

namespace secure {

namespace {
constexpr std::string_view CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int GROUPS = 4;
constexpr int GROUP_SIZE = 5;
constexpr int BITS_PER_CHARACTER = 5;
static_assert(GROUPS * GROUP_SIZE * BITS_PER_CHARACTER == GENERATED_BITS);

constexpr std::uint8_t PSK_SALT[16] = {'c', 'h', 'a', 't', '-', 's', 'e', 'c',
                                       'u', 'r', 'e', '-', 'v', '1', 0,   0};

Bytes AsBytes(std::string_view text)
{
    return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
}  // namespace

SecretText NormaliseSecret(std::string_view typed)
{
    SecretText normalised(typed.size());
    for (char c : typed) {
        if (c == ' ' || c == '-')
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        normalised.Append(std::string_view(&c, 1));
    }
    return normalised;
}

bool UsableSecret(const SecretText& normalised)
{
    return !normalised.Empty() && normalised.View().size() <= SECRET_MAX;
}

bool CodeFromDraw(std::uint32_t draw, SecretText& code)
{
    constexpr std::uint32_t DRAW_LIMIT = 4200000000u;
    constexpr int DIGITS = 8;
    if (draw >= DRAW_LIMIT)
        return false;
    std::uint32_t value = draw % 100000000u;
    char text[DIGITS + 1];
    for (int i = DIGITS; i > 0; --i, value /= 10)
        text[i - (i > DIGITS / 2 ? 0 : 1)] = static_cast<char>('0' + value % 10);
    text[DIGITS / 2] = '-';
    SecretText made(DIGITS + 1);
    made.Append(std::string_view(text, sizeof text));
    Wipe(text, sizeof text);
    Wipe(&value, sizeof value);
    code = std::move(made);
    return true;
}

SecretText MakeCode()
{
    SecretText code;
    // Each draw is refused with a chance of about 2%: a hundred refusals in
    // a row do not happen with a working random source.
    for (int tries = 0; tries < 100; ++tries) {
        std::uint32_t draw = 0;
        RandomBytes(std::span(reinterpret_cast<std::uint8_t*>(&draw), sizeof draw));
        bool taken = CodeFromDraw(draw, code);
        Wipe(&draw, sizeof draw);
        if (taken)
            break;
    }
    return code;
}

SecretText GenerateSecret()
{
    SecretBits random;
    RandomBytes(random.span());
    return EncodeSecret(random);
}

SecretText EncodeSecret(const SecretBits& random)
{
    SecretText secret(GROUPS * (GROUP_SIZE + 1));
    int bit = 0;
    for (int group = 0; group < GROUPS; ++group) {
        if (group > 0)
            secret.Append("-");
        for (int i = 0; i < GROUP_SIZE; ++i, bit += BITS_PER_CHARACTER) {
            unsigned value = 0;
            for (int b = bit; b < bit + BITS_PER_CHARACTER; ++b)
                value = value << 1 | ((random.data()[b / 8] >> (7 - b % 8)) & 1u);
            secret.Append(CROCKFORD.substr(value, 1));
        }
    }
    return secret;
}

bool Argon2id(Bytes password, Bytes salt, Bytes key, Bytes ad, const Argon2Cost& cost,
              std::span<std::uint8_t> out)
{
    const unsigned long parameters[4] = {static_cast<unsigned long>(out.size()), cost.passes,
                                         cost.memoryKiB, cost.lanes};
    gcry_kdf_hd_t kdf = nullptr;
    if (gcry_kdf_open(&kdf, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, parameters, 4, password.data(),
                      password.size(), salt.data(), salt.size(), key.empty() ? nullptr : key.data(),
                      key.size(), ad.empty() ? nullptr : ad.data(), ad.size()) != 0)
        return false;
    // One lane: the library computes it in this thread.
    bool ok =
        gcry_kdf_compute(kdf, nullptr) == 0 && gcry_kdf_final(kdf, out.size(), out.data()) == 0;
    // Wipes the memory blocks and frees them; at this size the allocator
    // maps them apart from the heap, so freeing unmaps them.
    gcry_kdf_close(kdf);
    if (!ok)
        Wipe(out.data(), out.size());
    return ok;
}

bool DerivePsk(const SecretText& normalised, Key& psk)
{
    if (normalised.Empty())
        return false;
    return Argon2id(AsBytes(normalised.View()), Bytes(PSK_SALT, sizeof PSK_SALT), Bytes(), Bytes(),
                    PSK_COST, psk.span());
}

}  // namespace secure
