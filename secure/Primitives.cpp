/*
 * Wraps libgcrypt's random source, curve, hash, MAC and cipher calls in fixed-size types and
 * boolean results. The functions keep nothing between calls; an Aead owns one cipher handle, set
 * by SetKey and reused for each message through Begin. libgcrypt has to be initialised before any
 * of this is used.
 */
#include "Primitives.h"

#include <gcrypt.h>

#include <vector>

namespace secure {

namespace {
constexpr std::size_t NONCE_SIZE = 12;
// Curve25519's base point, u = 9, in little-endian: the other 31 bytes are zero.
constexpr std::uint8_t BASE_POINT[DH_SIZE] = {9};

void* Writable(Bytes bytes)
{
    // The library's buffer lists are not const, but it only reads them.
    return const_cast<std::uint8_t*>(bytes.data());
}
}  // namespace

void RandomBytes(std::span<std::uint8_t> out)
{
    gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
}

bool X25519(std::span<std::uint8_t, DH_SIZE> out, std::span<const std::uint8_t, DH_SIZE> secret,
            Bytes peer)
{
    // A peer key is either absent or exactly 32 bytes, as the library is given a bare pointer and
    // no length.
    if (!peer.empty() && peer.size() != DH_SIZE)
        return false;
    const std::uint8_t* point = peer.empty() ? BASE_POINT : peer.data();
    if (gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out.data(), secret.data(), point) != 0)
        return false;
    // Gathers the bits of all bytes without stopping early. out is already written when this gives
    // false, so callers must go by the result.
    std::uint8_t any = 0;
    for (std::uint8_t byte : out)
        any |= byte;
    return any != 0;
}

void Blake2b(Hash& out, std::initializer_list<Bytes> parts)
{
    std::vector<gcry_buffer_t> buffers;
    buffers.reserve(parts.size());
    // Each entry is size, offset, length and data. It points at the caller's bytes without copying
    // them, and the parts are hashed as if joined.
    for (Bytes part : parts)
        buffers.push_back({part.size(), 0, part.size(), Writable(part)});
    gcry_md_hash_buffers(GCRY_MD_BLAKE2B_512, 0, out.data(), buffers.data(),
                         static_cast<int>(buffers.size()));
}

namespace {
bool Hmac(int algorithm, Hash& out, Bytes key, std::initializer_list<Bytes> parts)
{
    gcry_mac_hd_t mac = nullptr;
    if (gcry_mac_open(&mac, algorithm, GCRY_MAC_FLAG_SECURE, nullptr) != 0)
        return false;
    // After one failure, ok skips the remaining steps, yet the close below still runs and frees
    // the context.
    bool ok = gcry_mac_setkey(mac, key.data(), key.size()) == 0;
    for (Bytes part : parts)
        ok = ok && gcry_mac_write(mac, part.data(), part.size()) == 0;
    // Goes in as the room in out and comes back as the bytes written, which must fill all 64.
    std::size_t length = out.size();
    ok = ok && gcry_mac_read(mac, out.data(), &length) == 0 && length == out.size();
    gcry_mac_close(mac);
    return ok;
}
}  // namespace

bool HmacBlake2b(Hash& out, Bytes key, std::initializer_list<Bytes> parts)
{
    return Hmac(GCRY_MAC_HMAC_BLAKE2B_512, out, key, parts);
}

bool HmacSha512(Hash& out, Bytes key, std::initializer_list<Bytes> parts)
{
    return Hmac(GCRY_MAC_HMAC_SHA512, out, key, parts);
}

Aead& Aead::operator=(Aead&& other) noexcept
{
    // Without this test a self-move would close the handle and then keep it. The source is left
    // null, so the context has one owner and is closed once.
    if (this != &other) {
        gcry_cipher_close(handle);
        handle = other.handle;
        other.handle = nullptr;
    }
    return *this;
}

Aead::~Aead()
{
    // The library wipes a context's key when it closes it.
    gcry_cipher_close(handle);
}

bool Aead::SetKey(const Key& key)
{
    // The old key goes first, so if a later step fails HasKey is false and the old key cannot be
    // used by mistake.
    gcry_cipher_close(handle);
    handle = nullptr;
    gcry_cipher_hd_t opened = nullptr;
    if (gcry_cipher_open(&opened, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305,
                         GCRY_CIPHER_SECURE) != 0)
        return false;
    if (gcry_cipher_setkey(opened, key.data(), key.size()) != 0) {
        gcry_cipher_close(opened);
        return false;
    }
    handle = opened;
    return true;
}

bool Aead::Begin(std::uint64_t nonce, Bytes ad)
{
    std::uint8_t iv[NONCE_SIZE] = {};
    // Little-endian behind four zero bytes: nonce 300 puts 2C in iv[4] and 01 in iv[5].
    for (int i = 0; i < 8; ++i)
        iv[4 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    // The reset clears the previous message's state but keeps the key. The IV must be set before
    // the associated data, and that before any text.
    if (handle == nullptr || gcry_cipher_reset(handle) != 0 ||
        gcry_cipher_setiv(handle, iv, sizeof iv) != 0)
        return false;
    return ad.empty() || gcry_cipher_authenticate(handle, ad.data(), ad.size()) == 0;
}

bool Aead::Seal(std::uint64_t nonce, Bytes ad, Bytes plain, std::span<std::uint8_t> out)
{
    if (out.size() != plain.size() + TAG_SIZE || !Begin(nonce, ad))
        return false;
    // The final call marks the next encrypt as the last one. Empty text skips both, and out is
    // then the tag alone.
    if (!plain.empty() &&
        (gcry_cipher_final(handle) != 0 ||
         gcry_cipher_encrypt(handle, out.data(), plain.size(), plain.data(), plain.size()) != 0))
        return false;
    return gcry_cipher_gettag(handle, out.data() + plain.size(), TAG_SIZE) == 0;
}

bool Aead::Open(std::uint64_t nonce, Bytes ad, Bytes sealed, std::span<std::uint8_t> out)
{
    // The size test comes before the subtraction, which would wrap for input shorter than a tag.
    if (sealed.size() < TAG_SIZE || out.size() != sealed.size() - TAG_SIZE || !Begin(nonce, ad))
        return false;
    if (!out.empty() &&
        (gcry_cipher_final(handle) != 0 ||
         gcry_cipher_decrypt(handle, out.data(), out.size(), sealed.data(), out.size()) != 0))
        return false;
    // The tag can be checked only after decryption, so out holds unauthenticated text until here
    // and is wiped on a mismatch.
    if (gcry_cipher_checktag(handle, sealed.data() + out.size(), TAG_SIZE) != 0) {
        Wipe(out.data(), out.size());
        return false;
    }
    return true;
}

}  // namespace secure
