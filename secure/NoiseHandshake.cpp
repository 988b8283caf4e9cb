/*
 * Runs a two-message key agreement between an initiator and a responder who share psk. The
 * initiator calls Write then Read, the responder Read then Write, and both then call Split for the
 * transport keys. Both sides feed the same values in the same order into h, the running transcript
 * hash, and ck, the chaining key; any difference makes a tag fail. step says whose turn it is, and
 * failed blocks further use after an error.
 */
#include "NoiseHandshake.h"

#include <cstring>
#include <string_view>

namespace secure {

namespace {
constexpr std::string_view PROTOCOL_NAME = "Noise_NNpsk0_25519_ChaChaPoly_BLAKE2b";
// The constructor copies the name unhashed, which Noise allows only when it fits in a hash. This
// one has 37 characters; the 27 bytes behind it have to be zero.
static_assert(PROTOCOL_NAME.size() <= HASH_SIZE);

Bytes AsBytes(const Hash& hash)
{
    return Bytes(hash.data(), hash.size());
}

// Noise's HKDF with two or three outputs: HMAC keyed by the chaining key.
bool Hkdf(const Hash& chainingKey, Bytes input, Hash& out1, Hash& out2, Hash* out3)
{
    Hash temp;
    const std::uint8_t one = 1, two = 2, three = 3;
    // The first HMAC condenses the input into temp, which keys the rest. Each later output covers
    // the one before it plus a counter byte, so the order matters.
    if (!HmacBlake2b(temp, AsBytes(chainingKey), {input}) ||
        !HmacBlake2b(out1, AsBytes(temp), {Bytes(&one, 1)}) ||
        !HmacBlake2b(out2, AsBytes(temp), {AsBytes(out1), Bytes(&two, 1)}))
        return false;
    return out3 == nullptr || HmacBlake2b(*out3, AsBytes(temp), {AsBytes(out2), Bytes(&three, 1)});
}

// A hash-sized output becomes a cipher key by its first 32 bytes.
void Truncate(const Hash& hash, Key& key)
{
    std::memcpy(key.data(), hash.data(), key.size());
}
}  // namespace

NoiseHandshake::NoiseHandshake(bool initiator, Bytes prologue, const Key& psk, const Key* ephemeral)
    : initiator(initiator), psk(psk)
{
    std::memcpy(h.data(), PROTOCOL_NAME.data(), PROTOCOL_NAME.size());
    // ck takes the bare name, so the copy must come before the prologue enters h.
    ck = h;
    if (ephemeral != nullptr) {
        e = *ephemeral;
        eFixed = true;
    }
    MixHash(prologue);
}

void NoiseHandshake::MixHash(Bytes data)
{
    // h is an input here, so the digest goes into a separate Hash first.
    Hash next;
    Blake2b(next, {AsBytes(h), data});
    h = next;
}

bool NoiseHandshake::MixKey(Bytes input)
{
    // The outputs land in temporaries, so a failed HKDF leaves ck unchanged.
    Hash nextCk, tempK;
    if (!Hkdf(ck, input, nextCk, tempK, nullptr))
        return false;
    ck = nextCk;
    Key k;
    Truncate(tempK, k);
    // A fresh key starts its nonces at 0 again.
    n = 0;
    return cipher.SetKey(k);
}

bool NoiseHandshake::MixKeyAndHash(Bytes input)
{
    Hash nextCk, tempH, tempK;
    if (!Hkdf(ck, input, nextCk, tempH, &tempK))
        return false;
    ck = nextCk;
    // The middle output goes into the transcript; the third becomes the cipher key.
    MixHash(AsBytes(tempH));
    Key k;
    Truncate(tempK, k);
    n = 0;
    return cipher.SetKey(k);
}

bool NoiseHandshake::Ephemeral()
{
    if (!eFixed)
        RandomBytes(e.span());
    // With no peer given, X25519 multiplies the base point, which yields the public key.
    return X25519(ePublic.span(), e.span());
}

bool NoiseHandshake::Write(Bytes payload, std::vector<std::uint8_t>& message)
{
    message.clear();
    // True for the initiator at step 0 and the responder at step 1. At step 2 it would hold for
    // the responder again, so Complete is tested too.
    bool myTurn = (step == 0) == initiator;
    if (failed || Complete() || !myTurn)
        return false;
    failed = true;  // until the message is whole

    // -> psk, e  or  <- e, ee
    if (step == 0 && !MixKeyAndHash(psk.span()))
        return false;
    if (!Ephemeral())
        return false;
    message.assign(ePublic.data(), ePublic.data() + DH_SIZE);
    MixHash(ePublic.span());
    if (!MixKey(ePublic.span()))  // a psk handshake mixes e into the key
        return false;
    if (step == 1) {
        Wiped<DH_SIZE> shared;
        // remoteE was stored when the first message was read; the peer reaches the same secret
        // from its own e.
        if (!X25519(shared.span(), e.span(), remoteE.span()) || !MixKey(shared.span()))
            return false;
    }

    // EncryptAndHash: the cipher has a key by now.
    message.resize(DH_SIZE + payload.size() + TAG_SIZE);
    std::span<std::uint8_t> sealed(message.data() + DH_SIZE, payload.size() + TAG_SIZE);
    // h as associated data ties the tag to everything exchanged so far. The ciphertext is mixed in
    // only afterwards, and ReadMessage keeps the same order.
    if (!cipher.Seal(n++, AsBytes(h), payload, sealed))
        return false;
    MixHash(sealed);
    ++step;
    failed = false;
    return true;
}

bool NoiseHandshake::Read(Bytes message, std::vector<std::uint8_t>& payload, OnFailure onFailure)
{
    // Every message of a psk pattern mixes its e into the key before its
    // tag is checked, so h and ck are all a failed message must not change.
    Hash savedH = h, savedCk = ck;
    // Noted beforehand, so that Keep cannot revive a handshake that had already failed.
    bool usable = !failed;
    if (ReadMessage(message, payload))
        return true;
    if (usable && onFailure == OnFailure::Keep) {
        h = savedH;
        ck = savedCk;
        failed = false;
    }
    return false;
}

bool NoiseHandshake::ReadMessage(Bytes message, std::vector<std::uint8_t>& payload)
{
    payload.clear();
    bool theirTurn = (step == 0) != initiator;
    if (failed || Complete() || !theirTurn)
        return false;
    failed = true;
    // 32 bytes of key and a 16-byte tag are the least; the copy and the subtraction below depend
    // on it.
    if (message.size() < HANDSHAKE_OVERHEAD)
        return false;

    if (step == 0 && !MixKeyAndHash(psk.span()))
        return false;
    std::memcpy(remoteE.data(), message.data(), DH_SIZE);
    MixHash(remoteE.span());
    if (!MixKey(remoteE.span()))
        return false;
    if (step == 1) {
        Wiped<DH_SIZE> shared;
        if (!X25519(shared.span(), e.span(), remoteE.span()) || !MixKey(shared.span()))
            return false;
    }

    Bytes sealed = message.subspan(DH_SIZE);
    payload.resize(sealed.size() - TAG_SIZE);
    if (!cipher.Open(n++, AsBytes(h), sealed, payload)) {
        payload.clear();
        return false;
    }
    MixHash(sealed);
    ++step;
    failed = false;
    return true;
}

// Changes no handshake state. The first output belongs to the initiator's sending direction on
// both sides, so each peer picks its key by role.
bool NoiseHandshake::Split(SplitKeys& keys)
{
    if (!Complete() || failed)
        return false;
    Hash k1, k2;
    if (!Hkdf(ck, Bytes(), k1, k2, nullptr))
        return false;
    Truncate(k1, keys.initiatorToResponder);
    Truncate(k2, keys.responderToInitiator);
    return true;
}

}  // namespace secure
