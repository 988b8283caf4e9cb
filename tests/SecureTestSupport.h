// What the secure-mode unit tests share: the library started once, and
// bytes written as hex.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Attempt.h"
#include "Library.h"
#include "Primitives.h"
#include "Session.h"

class SecureTest : public testing::Test {
protected:
    // The test framework calls this once per suite, before its first test. Two suites built on
    // this fixture in one process therefore call Start() twice, and the second call has to succeed
    // as well.
    static void SetUpTestSuite() { ASSERT_TRUE(secure::Start()); }
};

inline std::vector<std::uint8_t> FromHex(std::string_view hex)
{
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    // Setting bit 0x20 folds upper case to lower, so 'A' (0x41) becomes 'a' and gives 10. Digits
    // are taken as they come: the caller must pass only hex digits and spaces.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::vector<std::uint8_t> bytes;
    // Two digits make a byte, high half first; an odd digit at the end is dropped, so "abc" gives
    // the single byte 0xab.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(nibble(digits[i]) << 4 | nibble(digits[i + 1])));
    return bytes;
}

inline std::string ToHex(secure::Bytes bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : bytes) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 15];
    }
    return hex;
}

inline secure::Bytes AsBytes(std::string_view text)
{
    return secure::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

template <std::size_t N>
std::array<std::uint8_t, N> FixedFromHex(std::string_view hex)
{
    // Starts as zeros, so hex that is too short leaves a zero tail. The size check below only
    // records a failure and goes on, which is why the copy is also limited to the smaller of the
    // two sizes.
    std::array<std::uint8_t, N> out{};
    std::vector<std::uint8_t> bytes = FromHex(hex);
    EXPECT_EQ(bytes.size(), N) << hex;
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// The whole handshake between a client and a host with the same secret,
// each then with its session.
inline testing::AssertionResult Shake(secure::Session& clientSession, secure::Session& hostSession)
{
    const std::string_view secret = "48217730";
    secure::Bytes prs(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size());
    auto client = secure::ClientAttempt::Start(prs);
    if (!client)
        return testing::AssertionFailure() << "the client made no M1";
    auto host = secure::HostAttempt::Answer(prs, client->M1());
    if (!host)
        return testing::AssertionFailure() << "the host made no M2";
    secure::Message3 m3;
    // Take fills the client's keys and Finish the host's, so neither session can start before its
    // side has got through that step. A failure returns at once with its reason, which the
    // caller's ASSERT_TRUE prints.
    secure::SplitKeys clientKeys, hostKeys;
    if (client->Take(host->M2(), m3, clientKeys) != secure::ClientAttempt::Outcome::Taken)
        return testing::AssertionFailure() << "the client refused M2";
    if (!host->Finish(m3, hostKeys))
        return testing::AssertionFailure() << "the host refused M3";
    if (!clientSession.Start(clientKeys, false) || !hostSession.Start(hostKeys, true))
        return testing::AssertionFailure() << "no session";
    return testing::AssertionSuccess();
}
