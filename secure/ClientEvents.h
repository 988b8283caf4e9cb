// What the client's handshake state machines hand back to the chat loop:
// notices to show, and the reason a handshake failed, which ends the client
// unless it was a UDP client's side handshake beside a chat.
#pragma once

#include <cstdint>

namespace secure {

enum class ClientNotice : std::uint8_t {
    Waiting,               // UDP: no M2 that authenticates a second after the first M1
    SecureChat,            // the host's first transport message authenticated
    HostAnotherVersion,    // UDP: an answer of the first version came (once)
    NoSuchChat,            // UDP: the host knows no chat; a side handshake starts
    AnsweredNoSuchChat,    // UDP: the same once no side handshake may start (once)
    AuthenticationFailed,  // a transport message that failed or replayed
};

enum class ClientFailure : std::uint8_t {
    WrongSecret,             // TCP: M2 did not authenticate
    WrongSecretOrForged,     // UDP: the third M2 with our sid that failed
    Busy,                    // refusal 1
    NoMoreAttempts,          // refusal 2
    AnotherVersion,          // refusal 3; UDP: no chat in 10 s after a v1 answer
    NoSecretOrOtherVersion,  // TCP: closed before M2, or an answer not of v2
    HostEndedHandshake,      // TCP: closed after an M2 that authenticated
    NoAnswer,                // UDP: no chat 10 s after the first M1
    HostNotSecure,           // TCP: the host's first bytes are chat text, no frame of ours
    NoAnswerInTime,          // TCP: nothing from the host in its time
};

}  // namespace secure
