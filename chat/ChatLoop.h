// The chat's one loop, for the host and for the client: show what arrives,
// send what is typed, wait for readiness in between.
#pragma once

#include <cstdint>
#include <functional>

#include "ChatSetup.h"
#include "Console.h"
#include "LoopEndpoint.h"
#include "Net.h"
#include "Transcript.h"
#include "Wait.h"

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
