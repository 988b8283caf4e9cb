// NAT-PMP (RFC 6886) through libnatpmp: its retries are its own (250 ms,
// doubling); the wait for each answer is bounded by the caller's time.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <sys/select.h>
#endif

#include <natpmp.h>

#include "Ask.h"

namespace portmap {

struct NatPmp::State {
    natpmp_t handle{};
    bool open = false;
    std::uint16_t external = 0;  // the port granted, for the removal
};

namespace {

// Waits for libnatpmp's socket until its next retry or until; false when
// until has come.
bool AwaitAnswer(natpmp_t& handle, Clock::time_point until)
{
    const Clock::time_point now = Clock::now();
    if (now >= until)
        return false;
    timeval retry{};
    getnatpmprequesttimeout(&handle, &retry);
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now);
    auto retryIn = std::chrono::seconds{retry.tv_sec} + std::chrono::microseconds{retry.tv_usec};
    auto wait = std::min<std::chrono::microseconds>(left, retryIn);
    timeval timeout{};
    timeout.tv_sec = static_cast<decltype(timeout.tv_sec)>(wait.count() / 1000000);
    timeout.tv_usec = static_cast<decltype(timeout.tv_usec)>(wait.count() % 1000000);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle.s, &readable);
    select(FD_SETSIZE, &readable, nullptr, nullptr, &timeout);
    return true;
}

// The router's answer to the request just sent: 0 with response, a
// libnatpmp error, or NATPMP_TRYAGAIN when until came first.
int ReadAnswer(natpmp_t& handle, natpmpresp_t& response, Clock::time_point until)
{
    int result = NATPMP_TRYAGAIN;
    while (result == NATPMP_TRYAGAIN && AwaitAnswer(handle, until))
        result = readnatpmpresponseorretry(&handle, &response);
    return result;
}

// libnatpmp turns the router's result codes into errors of its own; these
// are the router's answers, every other error is no answer.
std::optional<int> ResultCode(int error)
{
    switch (error) {
        case NATPMP_ERR_UNSUPPORTEDVERSION: return 1;
        case NATPMP_ERR_NOTAUTHORIZED: return 2;
        case NATPMP_ERR_NETWORKFAILURE: return 3;
        case NATPMP_ERR_OUTOFRESOURCES: return 4;
        case NATPMP_ERR_UNSUPPORTEDOPCODE: return 5;
        case NATPMP_ERR_UNDEFINEDERROR: return 0;
        default: return std::nullopt;
    }
}

Refusal RefusalOf(int error)
{
    if (std::optional<int> code = ResultCode(error))
        return {true, NatPmpReason(*code)};
    return {};
}

int ProtocolOf(const Ask& ask)
{
    return ask.protocol == Protocol::Tcp ? NATPMP_PROTOCOL_TCP : NATPMP_PROTOCOL_UDP;
}

}  // namespace

NatPmp::NatPmp() : state(std::make_unique<State>())
{
}

NatPmp::~NatPmp()
{
    if (state->open)
        closenatpmp(&state->handle);
}

Answer NatPmp::Map(const Ask& ask, std::uint16_t external, Clock::time_point until)
{
    if (!state->open) {
        if (initnatpmp(&state->handle, 0, 0) != 0)
            return Refusal{};
        state->open = true;
    }
    natpmpresp_t response{};
    int result = sendpublicaddressrequest(&state->handle);
    if (result >= 0)
        result = ReadAnswer(state->handle, response, until);
    if (result != 0)
        return RefusalOf(result);
    Mapping mapping;
    mapping.via = Via::NatPmp;
    mapping.external = ntohl(response.pnu.publicaddress.addr.s_addr);

    result =
        sendnewportmappingrequest(&state->handle, ProtocolOf(ask), ask.port, external, ask.lease);
    if (result >= 0)
        result = ReadAnswer(state->handle, response, until);
    if (result != 0)
        return RefusalOf(result);
    mapping.port = response.pnu.newportmapping.mappedpublicport;
    mapping.lifetime = response.pnu.newportmapping.lifetime;
    // A lifetime of 0 in an answer would mean no forwarding at all.
    if (mapping.lifetime == 0)
        return Refusal{true, NatPmpReason(0)};
    state->external = mapping.port;
    return mapping;
}

void NatPmp::Remove(const Ask& ask, Clock::time_point until)
{
    if (!state->open)
        return;
    natpmpresp_t response{};
    if (sendnewportmappingrequest(&state->handle, ProtocolOf(ask), ask.port, 0, 0) >= 0)
        ReadAnswer(state->handle, response, until);
}

}  // namespace portmap
