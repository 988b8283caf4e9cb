// Every line secure mode shows, worded once: the handshakes' notices and
// failures as the state machines report them. A notice's text comes
// without the "* " that every notice line starts with.
#pragma once

#include <string>

#include "Budget.h"
#include "ClientEvents.h"
#include "HostEvents.h"
#include "Net.h"

constexpr const char* NEW_CODE_NOTICE = "New secret (shown only this once): ";
constexpr const char* SECRET_SPENT_NOTICE =
    "10 failed attempts: this secret is spent. Start the host again with a new one.";

sock::Address ToAddress(const secure::Endpoint& endpoint);
secure::Endpoint ToEndpoint(const sock::Address& address);

// "wrong secret", "no handshake in 3 s"...
const char* ReasonText(secure::RefusedBecause reason);
std::string HostNoticeText(const secure::HostNotice& notice);
// "Refused N more: REASON"
std::string RefusedMoreText(int count, secure::RefusedBecause reason);
// "Dropped N messages that failed authentication"
std::string DroppedText(int count);

// address: the host's.
std::string ClientNoticeText(secure::ClientNotice notice, const sock::Address& host);
// The line a client ends with, status 1.
std::string ClientFailureText(secure::ClientFailure failure);
// A UDP client's side handshake failed, and the chat goes on.
std::string SideFailureText(secure::ClientFailure failure);
// "N more "no such chat" answers in the last minute"
std::string NoSuchChatMoreText(int count);
// "Not sent: N lines typed before the chat was secure"
std::string NotSentText(std::size_t lines);
// "Not sent: N lines may not have reached the host"
std::string UnacknowledgedText(std::size_t lines);
