/*
 * Checks the two recognisers for a plain end that meets a secure one: one tells a secure hello
 * from a chat datagram by type, size and NULs, the other tells how far received bytes agree with
 * the refusal.
 */
#include <gtest/gtest.h>

#include <string>

#include "ModeMismatch.h"

namespace {

// Type 0x21 is '!': a chat message may start with it too.
std::string Datagram(std::size_t size, char fill, char last)
{
    // The size must be at least 1, since the first and last bytes are overwritten.
    std::string bytes(size, fill);
    bytes[0] = '!';
    bytes[size - 1] = last;
    return bytes;
}

TEST(ModeMismatch, ASecureHelloIsItsTypeAndSizeAndNoChatMessage)
{
    // A chat message is known by having its only NUL at the end. Filled with NULs, 49 bytes are
    // still a hello, though the last byte is NUL too.
    const struct {
        const char* name;
        std::string datagram;
        bool secure;
    } cases[] = {
        {"a first message", Datagram(49, '\x7f', '\x10'), true},
        {"one with its cookie", Datagram(65, '\x7f', '\x10'), true},
        {"one with a NUL inside", Datagram(49, '\0', '\x10'), true},
        {"a NUL inside and at the end", Datagram(49, '\0', '\0'), true},
        {"a chat message of that size", Datagram(49, 'x', '\0'), false},
        {"a size it never has", Datagram(50, '\x7f', '\x10'), false},
        {"another type", "\x22" + Datagram(48, '\x7f', '\x10'), false},
        {"nothing", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeSecureHello(c.datagram), c.secure) << c.name;
}

TEST(ModeMismatch, TheRefusalIsToldFromItsBeginningsAndFromText)
{
    using namespace std::string_literals;
    // The s suffix keeps the NUL in front; as a plain literal this would be an empty string.
    EXPECT_EQ(SecureRefusal(), "\0\1\3"s);
    EXPECT_EQ(MatchRefusal(""), RefusalMatch::Partly);
    EXPECT_EQ(MatchRefusal("\0"s), RefusalMatch::Partly);
    EXPECT_EQ(MatchRefusal("\0\1"s), RefusalMatch::Partly);
    EXPECT_EQ(MatchRefusal("\0\1\3"s), RefusalMatch::Whole);
    EXPECT_EQ(MatchRefusal("\0\1\3x"s), RefusalMatch::Not);
    EXPECT_EQ(MatchRefusal("\0\2"s), RefusalMatch::Not);
    EXPECT_EQ(MatchRefusal("hi"), RefusalMatch::Not);
}

}  // namespace
