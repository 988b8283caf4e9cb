/*
 * Turns the state machines' enums, counts and addresses into the sentences a user reads, and
 * converts addresses between the protocol's Endpoint and the socket layer's Address. The functions
 * keep no state, so they may be called in any order. The notice texts build on the smaller
 * helpers, and both client failure lines share FailureReason, so a wording changes in one place.
 * Callers that coalesce repeats use the counted forms instead of a line per event.
 */
#include "SecureTexts.h"

#include <cstring>
#include <string>

#include "NoticeFlood.h"
#include "TcpClient.h"

using secure::ClientFailure;
using secure::ClientNotice;
using secure::HostNotice;
using secure::RefusedBecause;

// Endpoint keeps the port in host order and Address in network order, so only the port is
// converted: on a little-endian machine 5000 (0x1388) is stored as 0x8813.
sock::Address ToAddress(const secure::Endpoint& endpoint)
{
    // Both hold the address in the order it is written.
    std::uint16_t port = sock::HostToNetwork16(endpoint.port);
    if (endpoint.length == 4) {
        std::uint32_t ip4;
        // Copying keeps the four bytes in their order, and avoids reading the array through a
        // uint32_t pointer, which alignment and aliasing rules may forbid.
        std::memcpy(&ip4, endpoint.address.data(), sizeof ip4);
        return sock::Address::IPv4(ip4, port);
    }
    return sock::Address::IPv6(endpoint.address, port, endpoint.scope);
}

// The inverse of ToAddress, which picks the family from length alone: it must be 4 for IPv4 and 16
// for IPv6, and it also bounds the copy.
secure::Endpoint ToEndpoint(const sock::Address& address)
{
    secure::Endpoint endpoint;
    endpoint.length = address.family == sock::Family::IPv4 ? 4 : 16;
    std::memcpy(endpoint.address.data(), address.ip.data(), endpoint.length);
    endpoint.port = sock::NetworkToHost16(address.port);
    endpoint.scope = address.scope;
    return endpoint;
}

const char* ReasonText(RefusedBecause reason)
{
    // There is no default case, so a compiler can warn about a reason added without its text; a
    // value outside the enum gets the return below the switch.
    switch (reason) {
        case RefusedBecause::WrongSecret: return "wrong secret";
        case RefusedBecause::NoHandshakeIn3s: return "no handshake in 3 s";
        case RefusedBecause::AnotherClientFirst: return "another client got in first";
        case RefusedBecause::TooManyHandshakes: return "too many handshakes at once";
        case RefusedBecause::AnotherVersion: return "another version";
        case RefusedBecause::NotSecureClient: return "not a secure client";
        case RefusedBecause::Busy: return "busy with another client";
        case RefusedBecause::SecretSpent: return "the secret is spent";
        case RefusedBecause::LeftDuringHandshake: return "left during its handshake";
    }
    return "not a secure client";
}

std::string HostNoticeText(const HostNotice& notice)
{
    std::string who = sock::FormatEndpoint(ToAddress(notice.who));
    // Each kind but Refused returns its whole line here; Refused leaves the switch because its
    // text also takes a reason and perhaps an attempt number.
    switch (notice.kind) {
        case HostNotice::Kind::Connected: return "Client " + who + " connected";
        case HostNotice::Kind::SecureChat: return "Secure chat with " + who;
        case HostNotice::Kind::SecretSpent: return SECRET_SPENT_NOTICE;
        case HostNotice::Kind::PeerMoved: return "Replies now go to " + who;
        case HostNotice::Kind::AuthenticationFailed: return DroppedText(1);
        case HostNotice::Kind::Refused: break;
    }
    std::string text = "Refused " + who + ": " + ReasonText(notice.reason);
    // Zero means there is no attempt number to show. With 3, the reason is followed by "(failed
    // attempt 3 of N)", N being the budget's ATTEMPTS.
    if (notice.failedAttempt > 0)
        text += " (failed attempt " + std::to_string(notice.failedAttempt) + " of " +
                std::to_string(secure::AttemptBudget::ATTEMPTS) + ")";
    return text;
}

// 5 and Busy give "Refused 5 more: busy with another client"; the line names no address, as it
// stands for several refusals.
std::string RefusedMoreText(int count, RefusedBecause reason)
{
    return "Refused " + std::to_string(count) + " more: " + ReasonText(reason);
}

// A single failure comes through here too, with count 1, so single and summed notices share one
// wording.
std::string DroppedText(int count)
{
    return "Dropped " + std::to_string(count) + " messages that failed authentication";
}

std::string ClientNoticeText(ClientNotice notice, const sock::Address& host)
{
    std::string at = sock::FormatEndpoint(host);
    switch (notice) {
        case ClientNotice::Waiting: return "Waiting for the host at " + at;
        case ClientNotice::SecureChat: return "Secure chat with " + at;
        case ClientNotice::HostAnotherVersion: return "The host answers in another version";
        case ClientNotice::NoSuchChat: return "The host does not know this chat; starting again";
        case ClientNotice::AnsweredNoSuchChat:
            return "The host answers \"no such chat\" to this chat's lines: it may have started "
                   "again with another secret (Ctrl-C ends)";
        case ClientNotice::AuthenticationFailed: return DroppedText(1);
    }
    return DroppedText(1);
}

namespace {
// The reason is a fragment without capital or full stop, because the callers put a prefix before
// it and, for a side handshake, a suffix after it.
std::string FailureReason(ClientFailure failure)
{
    const char* why = "";
    switch (failure) {
        case ClientFailure::WrongSecret: why = "wrong secret"; break;
        case ClientFailure::WrongSecretOrForged:
            why = "wrong secret (or the host's answers were forged)";
            break;
        case ClientFailure::Busy: why = "the host is busy with another client"; break;
        case ClientFailure::NoMoreAttempts:
            why = "the host takes no more attempts with this secret";
            break;
        case ClientFailure::AnotherVersion: why = "the host speaks another version"; break;
        case ClientFailure::NoSecretOrOtherVersion:
            why = "the host does not use a secret, or another version";
            break;
        case ClientFailure::HostEndedHandshake:
            // The M2 showed a host with this secret: it let this attempt go,
            // for another client or for the time it took.
            why = "the host ended the handshake (another client got in first, or it took too long)";
            break;
        case ClientFailure::NoAnswer:
            why = "no answer (the host does not use a secret, or takes no more attempts)";
            break;
        case ClientFailure::HostNotSecure: why = "the host does not use a secret"; break;
        // This text holds a number, so it is built as a std::string and returned at once: a const
        // char* into that temporary would dangle after the switch. The unit is written out, so
        // HANDSHAKE_TIME must count in seconds.
        case ClientFailure::NoAnswerInTime:
            return "no answer in " + std::to_string(secure::TcpClient::HANDSHAKE_TIME.count()) +
                   " s (the host does not use a secret, or is too busy)";
    }
    return why;
}
}  // namespace

std::string ClientFailureText(ClientFailure failure)
{
    return "Secure handshake failed: " + FailureReason(failure);
}

std::string SideFailureText(ClientFailure failure)
{
    return "The new handshake failed: " + FailureReason(failure) + "; the chat goes on as it was";
}

std::string NoSuchChatMoreText(int count)
{
    return Counted(count, "more \"no such chat\" answer") + " in the last minute";
}

std::string NotSentText(std::size_t lines)
{
    return "Not sent: " + std::to_string(lines) + " lines typed before the chat was secure";
}

// Says only "may not have reached": a missing acknowledgement looks the same whether the line or
// its answer was lost. Lines that never left are NotSentText's.
std::string UnacknowledgedText(std::size_t lines)
{
    return "Not sent: " + Counted(static_cast<int>(lines), "line") +
           " may not have reached the host";
}
