// The chat message: a line of text and a NUL, nothing else; no header, no
// length, no sender. Over UDP one datagram carries one message; over TCP
// messages follow each other in the stream.
#pragma once

#include <cstddef>

constexpr int MESSAGE_BUFFER_SIZE = 256;  // the largest message, its NUL included
constexpr std::size_t MESSAGE_TEXT_MAX = MESSAGE_BUFFER_SIZE - 1;
