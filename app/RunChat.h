// The chat loop on the programs' own endpoint, console and wait.
#pragma once

#include "ChatLoop.h"
#include "ChatSetup.h"
#include "Console.h"
#include "Net.h"
#include "Transcript.h"

// Runs the chat on an endpoint that is bound (a host) or connecting or
// connected (a client), with the exit status of the loop's RunChat. Every
// line shown also goes to log, when there is one. With forward (--public)
// the host's router is asked beside the loop, and the forwarding removed
// however the host ends.
int RunChat(Net& endpoint, Console& console, const ChatSetup& setup, Transcript* log,
            bool forward = false);
