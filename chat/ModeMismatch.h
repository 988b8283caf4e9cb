// What a plain end can tell of a secure one from its first bytes, so that
// it names the mismatch instead of showing binary as chat text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A datagram shaped like a secure client's first message (its type and one
// of its two sizes), and not a chat message: a message's only NUL is its
// last byte.
bool LooksLikeSecureHello(std::string_view datagram);

// A secure TCP host's refusal of a connection that is not a secure client,
// which it sends just before it closes.
std::string_view SecureRefusal();

// How far the first bytes of a stream are from being SecureRefusal().
enum class RefusalMatch {
    Partly,  // a beginning of it: more bytes, or the end, tell
    Whole,   // all of it: the end of the stream right after tells
    Not,     // anything else: chat text
};
RefusalMatch MatchRefusal(std::string_view first);
