// Noise_NNpsk0_25519_ChaChaPoly_BLAKE2b, revision 34 of the Noise protocol
// framework: the symmetric state and the two messages of the pattern
//   -> psk, e
//   <- e, ee
// with any prologue and payloads. Handshake fixes both for the chat; this
// general form is what the framework's published test vectors check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Primitives.h"
#include "Wiped.h"

namespace secure {

// What one handshake message adds to its payload: e and the payload's tag.
constexpr std::size_t HANDSHAKE_OVERHEAD = DH_SIZE + TAG_SIZE;

// After the handshake: the key each direction uses.
struct SplitKeys {
    Key initiatorToResponder;
    Key responderToInitiator;
};

class NoiseHandshake {
public:
    // ephemeral: a fixed ephemeral private key, for known-answer tests;
    // without it one is drawn from the random source when needed.
    NoiseHandshake(bool initiator, Bytes prologue, const Key& psk, const Key* ephemeral = nullptr);

    // The initiator's first message, or the responder's answer: e, then
    // the payload sealed. False when called out of turn.
    bool Write(Bytes payload, std::vector<std::uint8_t>& message);
    // What a message that fails does to the handshake.
    enum class OnFailure {
        End,   // of no further use
        Keep,  // as it was before the message, to read another in its place
    };
    // The peer's message: false when it is out of turn, short, or does not
    // authenticate.
    bool Read(Bytes message, std::vector<std::uint8_t>& payload,
              OnFailure onFailure = OnFailure::End);

    bool Complete() const { return step == 2; }
    // Once complete: the transport keys (Noise's Split).
    bool Split(SplitKeys& keys);

private:
    void MixHash(Bytes data);
    bool MixKey(Bytes input);
    bool MixKeyAndHash(Bytes input);
    bool Ephemeral();
    bool ReadMessage(Bytes message, std::vector<std::uint8_t>& payload);

    bool initiator;
    bool failed = false;
    int step = 0;  // messages done
    Hash h;
    Hash ck;
    Aead cipher;
    std::uint64_t n = 0;
    Key psk;
    Key e;
    Wiped<DH_SIZE> ePublic;
    Wiped<DH_SIZE> remoteE;
    bool eFixed = false;
};

}  // namespace secure
