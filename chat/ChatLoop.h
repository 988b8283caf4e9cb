// The host's loop: show what arrives, send what is typed, recover from
// network errors by reopening the endpoint.
#pragma once

#include <cstdint>

#include "Net.h"

constexpr int POLL_INTERVAL_MS = 10;

// Runs for the rest of the program; returns only when a recovery fails or
// the standard output has gone, with the exit status.
int RunChat(Net& endpoint, std::uint16_t port, int protocolChoice);
