// Where UTF-8 characters start and end, for cutting text without splitting
// one, and how many columns a character takes. A byte that is not part of
// a well-formed sequence counts as one character of its own.
#pragma once

#include <cstddef>
#include <string_view>

// Length of the well-formed UTF-8 sequence that starts text, or 0 if there
// is none (a stray or invalid byte, or a sequence cut short). Sets
// codePoint to the value it encodes.
std::size_t Utf8Sequence(std::string_view text, unsigned& codePoint);

// The longest prefix of text, at most limit bytes, that ends on a character
// boundary. It is shorter than limit only when a well-formed sequence
// straddles the limit, and never empty when text and limit are not.
std::size_t Utf8Cut(std::string_view text, std::size_t limit);

// Where the last character of text starts (text.size() - 1 for a byte
// outside any sequence); 0 for an empty text.
std::size_t Utf8LastCharacter(std::string_view text);

// How many bytes at the end of text begin a well-formed sequence that is
// not complete yet (1 to 3), or 0 when text ends on a whole character or on
// bytes no continuation could make well-formed.
std::size_t Utf8Unfinished(std::string_view text);

// The columns a terminal gives a character: 0 for one that combines with
// the character before it, 2 for a wide one, else 1.
int CodePointWidth(unsigned codePoint);
