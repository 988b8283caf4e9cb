// The chat's one loop, for the host and for the client: show what arrives,
// send what is typed, wait for readiness in between.
#pragma once

#include <cstdint>
#include <functional>

#include "LoopEndpoint.h"
#include "Poller.h"
#include "Protocol.h"
#include "Transport.h"

// Runs the chat on any endpoint and console, its messages carried by
// transport, with wait for readiness in between. Returns the exit status: a host's only when a
// reopen fails or the output has gone; a client's when its host leaves (0), resets or cannot be
// reached (1), or the output has gone (1).
using LoopWait = std::function<platform::Ready(const platform::Waiting&)>;
int RunChat(LoopEndpoint& endpoint, LoopConsole& console, Transport& transport, Protocol protocol,
            const LoopWait& wait);
