// One handshake attempt of each side, from M1 to Split, with no I/O: CPace
// (the client its initiator, the host its responder) gives the PSK, and
// Noise_NNpsk0 (the host its initiator) makes the channel. Everything
// secret an attempt holds is wiped when it goes.
#pragma once

#include <optional>

#include "CPace.h"
#include "Messages.h"
#include "NoiseHandshake.h"
#include "Wiped.h"

namespace secure {

// CPace's channel identifier and Noise's prologue start with it.
extern const Bytes CHANNEL_ID;  // "chat secure v2"

// What an attempt otherwise draws from the random source, for known-answer
// tests.
struct AttemptDraws {
    Sid sid{};      // the client's only
    Scalar y;       // ya or yb
    Key ephemeral;  // Noise's
};

// The host's side of one M1.
class HostAttempt {
public:
    // Answers m1 with M2. Nothing when Ya is of low order (by the cheap
    // comparison or by K) or the library fails: no M2 goes out.
    static std::optional<HostAttempt> Answer(Bytes prs, const Message1& m1,
                                             const AttemptDraws* draws = nullptr);

    const Message1& M1() const { return m1; }
    const Message2& M2() const { return m2; }
    // An M3 for this attempt: the keys when it authenticates. One that fails
    // leaves the attempt as it was, so that a forged M3 cannot end it.
    bool Finish(const Message3& m3, SplitKeys& keys);

private:
    HostAttempt(const Message1& m1, Bytes prologue, const Key& psk, const Key* ephemeral);

    Message1 m1;
    Message2 m2;
    NoiseHandshake noise;
};

// The client's side: one sid and one ya for its whole handshake.
class ClientAttempt {
public:
    static std::optional<ClientAttempt> Start(Bytes prs, const AttemptDraws* draws = nullptr);

    const Message1& M1() const { return m1; }
    enum class Outcome {
        OtherSid,  // not for this attempt: dropped unseen
        Failed,    // for this attempt, but it does not authenticate
        Taken,     // m3 and keys are set
    };
    // Each M2 is judged afresh: one that fails changes nothing. Once one is
    // taken, the attempt's secret is gone and every later M2 fails.
    Outcome Take(const Message2& m2, Message3& m3, SplitKeys& keys, const Key* ephemeral = nullptr);

private:
    Message1 m1;
    Scalar ya;
    bool taken = false;  // an M2 was taken, and ya wiped
};

}  // namespace secure
