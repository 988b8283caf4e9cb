/*
 * Pins the exact wording of what secure mode tells its user, so that a changed word, number or
 * plural fails here. One test covers the host's notices and the other the client's notices,
 * failures and counts, both largely from tables that pair an input with its expected text. No
 * connection or handshake is made: the text functions are called directly with plain values.
 */
#include <gtest/gtest.h>

#include "SecureTexts.h"

namespace {

using namespace secure;

const Endpoint WHO{{127, 0, 0, 1}, 40001};

TEST(SecureTextsTest, TheHostsNoticesWordForWord)
{
    // A row may leave out the last members of a notice, which then take their defaults.
    // NoHandshakeIn3s stands here both with a count and without, because the "(failed attempt 10
    // of 10)" part must appear only when a count was given.
    const struct {
        HostNotice notice;
        const char* text;
    } cases[] = {
        {{HostNotice::Kind::Connected, WHO}, "Client 127.0.0.1:40001 connected"},
        {{HostNotice::Kind::SecureChat, WHO}, "Secure chat with 127.0.0.1:40001"},
        {{HostNotice::Kind::Refused, WHO, RefusedBecause::WrongSecret, 3},
         "Refused 127.0.0.1:40001: wrong secret (failed attempt 3 of 10)"},
        {{HostNotice::Kind::Refused, WHO, RefusedBecause::NoHandshakeIn3s, 10},
         "Refused 127.0.0.1:40001: no handshake in 3 s (failed attempt 10 of 10)"},
        {{HostNotice::Kind::Refused, WHO, RefusedBecause::AnotherClientFirst, 1},
         "Refused 127.0.0.1:40001: another client got in first (failed attempt 1 of 10)"},
        {{HostNotice::Kind::Refused, WHO, RefusedBecause::NoHandshakeIn3s},
         "Refused 127.0.0.1:40001: no handshake in 3 s"},
        {{HostNotice::Kind::Refused, WHO, RefusedBecause::TooManyHandshakes},
         "Refused 127.0.0.1:40001: too many handshakes at once"},
        {{HostNotice::Kind::Refused, WHO, RefusedBecause::AnotherVersion},
         "Refused 127.0.0.1:40001: another version"},
        {{HostNotice::Kind::Refused, WHO, RefusedBecause::NotSecureClient},
         "Refused 127.0.0.1:40001: not a secure client"},
        {{HostNotice::Kind::Refused, WHO, RefusedBecause::Busy},
         "Refused 127.0.0.1:40001: busy with another client"},
        {{HostNotice::Kind::Refused, WHO, RefusedBecause::SecretSpent},
         "Refused 127.0.0.1:40001: the secret is spent"},
        {{HostNotice::Kind::SecretSpent, WHO},
         "10 failed attempts: this secret is spent. Start the host again with a new one."},
        {{HostNotice::Kind::PeerMoved, WHO}, "Replies now go to 127.0.0.1:40001"},
    };
    // EXPECT_EQ lets the later rows run after a mismatch, and the two texts it prints tell which
    // row failed.
    for (const auto& c : cases)
        EXPECT_EQ(HostNoticeText(c.notice), c.text);
    // These summaries stand for several events at once, so they take a count and name no address.
    EXPECT_EQ(RefusedMoreText(7, RefusedBecause::NotSecureClient),
              "Refused 7 more: not a secure client");
    EXPECT_EQ(DroppedText(2), "Dropped 2 messages that failed authentication");
}

TEST(SecureTextsTest, TheClientsLinesWordForWord)
{
    // The port goes into a socket address and back. Were its bytes swapped on the way, 5000
    // (0x1388) would print as 34835 (0x8813).
    sock::Address host = ToAddress(Endpoint{{127, 0, 0, 1}, 5000});
    EXPECT_EQ(sock::FormatEndpoint(host), "127.0.0.1:5000");
    // The inner parentheses keep the commas between the braces from splitting the macro's
    // argument.
    EXPECT_TRUE(ToEndpoint(host) == (Endpoint{{127, 0, 0, 1}, 5000}));
    EXPECT_EQ(ClientNoticeText(ClientNotice::Waiting, host),
              "Waiting for the host at 127.0.0.1:5000");
    EXPECT_EQ(ClientNoticeText(ClientNotice::SecureChat, host), "Secure chat with 127.0.0.1:5000");
    EXPECT_EQ(ClientNoticeText(ClientNotice::HostAnotherVersion, host),
              "The host answers in another version");
    EXPECT_EQ(ClientNoticeText(ClientNotice::NoSuchChat, host),
              "The host does not know this chat; starting again");
    // WrongSecret and WrongSecretOrForged stay apart because the transports differ in what they
    // can tell: the TCP client ends with the first, the UDP client with the second after repeated
    // M2s that fail.
    const struct {
        ClientFailure failure;
        const char* text;
    } cases[] = {
        {ClientFailure::WrongSecret, "Secure handshake failed: wrong secret"},
        {ClientFailure::WrongSecretOrForged,
         "Secure handshake failed: wrong secret (or the host's answers were forged)"},
        {ClientFailure::Busy, "Secure handshake failed: the host is busy with another client"},
        {ClientFailure::NoMoreAttempts,
         "Secure handshake failed: the host takes no more attempts with this secret"},
        {ClientFailure::AnotherVersion, "Secure handshake failed: the host speaks another version"},
        {ClientFailure::NoSecretOrOtherVersion,
         "Secure handshake failed: the host does not use a secret, or another version"},
        {ClientFailure::HostEndedHandshake,
         "Secure handshake failed: the host ended the handshake (another client got in first, or "
         "it took too long)"},
        {ClientFailure::NoAnswer,
         "Secure handshake failed: no answer (the host does not use a secret, or takes no more "
         "attempts)"},
        {ClientFailure::HostNotSecure, "Secure handshake failed: the host does not use a secret"},
        {ClientFailure::NoAnswerInTime,
         "Secure handshake failed: no answer in 10 s (the host does not use a secret, or is too "
         "busy)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientFailureText(c.failure), c.text);
    EXPECT_EQ(NotSentText(2), "Not sent: 2 lines typed before the chat was secure");
    // What a UDP client says of its side handshakes and its lines.
    EXPECT_EQ(ClientNoticeText(ClientNotice::AnsweredNoSuchChat, host),
              "The host answers \"no such chat\" to this chat's lines: it may have started again "
              "with another secret (Ctrl-C ends)");
    // The same failure value as in the table gets another frame here: a chat is already running
    // and survives, so the text must not sound like its end.
    EXPECT_EQ(SideFailureText(ClientFailure::WrongSecretOrForged),
              "The new handshake failed: wrong secret (or the host's answers were forged); the "
              "chat goes on as it was");
    // One and nine pin both the singular and the plural of the noun.
    EXPECT_EQ(NoSuchChatMoreText(1), "1 more \"no such chat\" answer in the last minute");
    EXPECT_EQ(NoSuchChatMoreText(9), "9 more \"no such chat\" answers in the last minute");
    // Unlike the lines NotSentText counts, these did go out but no acknowledgement covered them,
    // hence "may not have reached".
    EXPECT_EQ(UnacknowledgedText(1), "Not sent: 1 line may not have reached the host");
    EXPECT_EQ(UnacknowledgedText(3), "Not sent: 3 lines may not have reached the host");
}

}  // namespace
