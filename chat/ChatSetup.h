// What start-up settles for the chat before its loop runs.
#pragma once

#include <cstdint>

#include "Net.h"
#include "Protocol.h"
#include "SecretStore.h"

struct ChatSetup {
    Protocol protocol = Protocol::Udp;
    // A host reopens its endpoint on this port after an error that leaves
    // it no usable socket.
    std::uint16_t port = DEFAULT_PORT;
    // Secure mode's normalised secret: every message is then sealed with
    // the keys of a handshake made with it. None in a plain chat.
    const secure::SecretStore* secret = nullptr;
    // The address families the endpoint may use (-4, -6).
    Families families = Families::Both;
};
