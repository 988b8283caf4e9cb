// The chat's handshake, "chat secure v1": Noise_NNpsk0 with the prologue
// "chat secure v1" and empty payloads, the client the initiator. Each
// message is HANDSHAKE_MESSAGE_SIZE bytes; each step says whether it
// authenticated. A handshake that failed a step is of no further use: a new
// attempt takes a new Handshake.
#pragma once

#include <array>
#include <cstdint>

#include "NoiseHandshake.h"
#include "Session.h"
#include "Wiped.h"

namespace secure {

constexpr std::size_t HANDSHAKE_MESSAGE_SIZE = HANDSHAKE_OVERHEAD;  // 48
using HandshakeMessage = std::array<std::uint8_t, HANDSHAKE_MESSAGE_SIZE>;

enum class Role : std::uint8_t {
    Initiator,  // the client
    Responder,  // the host
};

class Handshake {
public:
    Handshake(Role role, const Key& psk);

    // Initiator: message 1.
    bool WriteMessage1(HandshakeMessage& out);
    // Responder: false when message 1 is not 48 bytes or was not made with
    // the same PSK.
    bool ReadMessage1(Bytes in);
    // Responder, after ReadMessage1: message 2.
    bool WriteMessage2(HandshakeMessage& out);
    // Initiator, after WriteMessage1: false when message 2 does not
    // authenticate.
    bool ReadMessage2(Bytes in);

    // Once both messages are done: the session's keys, this end's way round.
    bool Finish(Session& session);

private:
    bool Write(HandshakeMessage& out);
    bool Read(Bytes in);

    Role role;
    NoiseHandshake noise;
};

}  // namespace secure
