// Status codes returned by every network operation, and their texts.
#pragma once

#include <cstdint>
#include <string>

// (error number << 16) + kind; 0 is success. The error number is a Windows
// Sockets error number on every platform.
using NetStatus = std::int32_t;

enum class NetErrorKind : std::uint16_t {
    Ok = 0,
    General = 1,
    Init = 2,
    InvalidSocket = 3,
    HostLookup = 4,
    Bind = 5,
    Connect = 6,
    PortInUse = 7,
    DomainNotFound = 8,
    Unknown = 9,
};

// Windows Sockets error numbers the program meets or reports.
namespace WsaError {
constexpr int Interrupted = 10004;
constexpr int BadHandle = 10009;
constexpr int Access = 10013;
constexpr int Fault = 10014;
constexpr int Invalid = 10022;
constexpr int TooManySockets = 10024;
constexpr int WouldBlock = 10035;
constexpr int InProgress = 10036;
constexpr int Already = 10037;
constexpr int NotSocket = 10038;
constexpr int DestinationRequired = 10039;
constexpr int MessageSize = 10040;
constexpr int ProtocolType = 10041;
constexpr int ProtocolOption = 10042;
constexpr int ProtocolNotSupported = 10043;
constexpr int SocketTypeNotSupported = 10044;
constexpr int OperationNotSupported = 10045;
constexpr int FamilyNotSupported = 10046;
constexpr int AddressFamilyNotSupported = 10047;
constexpr int AddressInUse = 10048;
constexpr int AddressNotAvailable = 10049;
constexpr int NetworkDown = 10050;
constexpr int NetworkUnreachable = 10051;
constexpr int NetworkReset = 10052;
constexpr int ConnectionAborted = 10053;
constexpr int ConnectionReset = 10054;
constexpr int NoBuffers = 10055;
constexpr int IsConnected = 10056;
constexpr int NotConnected = 10057;
constexpr int Shutdown = 10058;
constexpr int TimedOut = 10060;
constexpr int ConnectionRefused = 10061;
constexpr int Loop = 10062;
constexpr int NameTooLong = 10063;
constexpr int HostDown = 10064;
constexpr int HostUnreachable = 10065;
constexpr int SystemNotReady = 10091;
constexpr int NotInitialised = 10093;
constexpr int Disconnected = 10101;
constexpr int HostNotFound = 11001;
constexpr int TryAgain = 11002;
constexpr int NoRecovery = 11003;
constexpr int NoData = 11004;
}  // namespace WsaError

constexpr NetStatus MakeStatus(int errorNumber, NetErrorKind kind)
{
    return static_cast<NetStatus>((static_cast<std::uint32_t>(errorNumber) << 16) +
                                  static_cast<std::uint32_t>(kind));
}

// What the receive of a stream whose peer has closed returns.
constexpr NetStatus NET_REMOTE_CLOSED = MakeStatus(WsaError::Disconnected, NetErrorKind::General);

constexpr int StatusErrorNumber(NetStatus code)
{
    return code >> 16;
}

constexpr unsigned StatusKind(NetStatus code)
{
    return static_cast<std::uint32_t>(code) & 0xFFFFu;
}

// The operator's text for a status: the kind's leading text, then the detail
// text of the error number when it has one. No line end.
std::string DescribeError(NetStatus code);

// Whether a Windows Sockets error number has a detail text.
bool HasErrorText(int errorNumber);
