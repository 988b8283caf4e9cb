// What carries the chat's messages, chosen at start: secure mode's
// transport for the end and protocol when there is a secret, plain
// messages otherwise.
#pragma once

#include <memory>

#include "ChatSetup.h"
#include "NewcomerEndpoint.h"
#include "Transport.h"

// newcomers: what the secure TCP host takes its newcomers through.
std::unique_ptr<Transport> MakeTransport(LoopEndpoint& endpoint, NewcomerEndpoint& newcomers,
                                         const ChatSetup& setup);
