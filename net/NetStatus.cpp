#include "NetStatus.h"

namespace {

const char* const KIND_TEXTS[10] = {
    "No errors reported",      "General network error: ",   "Network init failed: ",
    "Invalid socket: ",        "Get host by name failed: ", "Bind failed: ",
    "Connect failed: ",        "Port already in use: ",     "Domain not found: ",
    "Unknown network error: ",
};

struct ErrorDetail {
    int number;
    const char* text;
};

const ErrorDetail ERROR_DETAILS[] = {
    {WsaError::Interrupted, "A blocking operation was interrupted"},
    {WsaError::Access, "Socket access permission violation"},
    {WsaError::Invalid, "Invalid argument"},
    {WsaError::TooManySockets, "Too many open sockets"},
    {WsaError::Already, "Operation in progress"},
    {WsaError::NotSocket, "Operation on non-socket"},
    {WsaError::DestinationRequired, "Address missing"},
    {WsaError::MessageSize, "Message bigger than buffer"},
    {WsaError::AddressFamilyNotSupported, "Address incompatible with protocol"},
    {WsaError::AddressInUse, "Address is already in use"},
    {WsaError::AddressNotAvailable, "Address not valid in current context"},
    {WsaError::NetworkDown, "Network is down"},
    {WsaError::NetworkUnreachable, "Network unreachable"},
    {WsaError::NetworkReset, "Connection broken during operation"},
    {WsaError::ConnectionAborted, "Connection aborted by host software"},
    {WsaError::ConnectionReset, "Connection reset by remote host"},
    {WsaError::NoBuffers, "Insufficient buffer space"},
    {WsaError::IsConnected, "Connect request on already connected socket"},
    {WsaError::NotConnected, "Socket not connected or address not specified"},
    {WsaError::Shutdown, "Socket already shut down"},
    {WsaError::TimedOut, "Operation timed out"},
    {WsaError::ConnectionRefused, "Connection refused by target"},
    {WsaError::Loop, "Cannot translate name"},
    {WsaError::NameTooLong, "Name too long"},
    {WsaError::HostDown, "Destination host down"},
    {WsaError::HostUnreachable, "Host unreachable"},
    {WsaError::SystemNotReady, "Network cannot initialize, system unavailable"},
    {WsaError::NotInitialised, "Network has not been initialized"},
    {WsaError::Disconnected, "Remote has disconnected"},
    // The resolver's failures, in the words Windows gives them.
    {WsaError::HostNotFound, "Host not found"},
    {WsaError::TryAgain, "Nonauthoritative host not found"},
    {WsaError::NoRecovery, "This is a nonrecoverable error"},
    {WsaError::NoData, "Valid name, no data record of requested type"},
};

const char* DetailText(int error)
{
    for (const ErrorDetail& row : ERROR_DETAILS) {
        if (row.number == error)
            return row.text;
    }
    return nullptr;
}

}  // namespace

std::string DescribeError(NetStatus code)
{
    unsigned kind = StatusKind(code);
    if (kind > static_cast<unsigned>(NetErrorKind::DomainNotFound))
        kind = static_cast<unsigned>(NetErrorKind::Unknown);
    std::string text = KIND_TEXTS[kind];

    if (const char* detail = DetailText(StatusErrorNumber(code)))
        text += detail;
    return text;
}

bool HasErrorText(int errorNumber)
{
    return DetailText(errorNumber) != nullptr;
}
