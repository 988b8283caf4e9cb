// The chat's one loop, for the host and for the client: show what arrives,
// send what is typed, wait for readiness in between.
#pragma once

#include <cstdint>
#include <functional>

#include "Console.h"
#include "LoopEndpoint.h"
#include "Net.h"
#include "Protocol.h"
#include "Transcript.h"
#include "Wait.h"
#include "Wiped.h"

struct ChatSetup {
    Protocol protocol = Protocol::Udp;
    // A host reopens its endpoint on this port after an error that leaves
    // it no usable socket.
    std::uint16_t port = DEFAULT_PORT;
    // Secure mode's pre-shared key: every message is then sealed with the
    // keys of a handshake made with it. None in a plain chat.
    const secure::Key* psk = nullptr;
    // The address families the endpoint may use (-4, -6).
    Families families = Families::Both;
};

// Runs the chat on an endpoint that is bound (a host) or connecting or
// connected (a client). Returns the exit status: a host's only when a
// reopen fails or the output has gone; a client's when its host leaves
// (0), resets or cannot be reached (1), or the output has gone (1). Every
// line shown also goes to log, when there is one.
int RunChat(Net& endpoint, Console& console, const ChatSetup& setup, Transcript* log);

// The same loop on any endpoint and console, with wait in place of the
// platform's.
using LoopWait = std::function<platform::Ready(const platform::Waiting&)>;
int RunChat(LoopEndpoint& endpoint, LoopConsole& console, const ChatSetup& setup,
            const LoopWait& wait);
