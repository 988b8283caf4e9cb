#include "ErrnoTranslate.h"

#include <cerrno>
#include <netdb.h>

#include "NetStatus.h"

int TranslateErrno(int error)
{
    switch (error) {
        case 0: return 0;
        case EINTR: return WsaError::Interrupted;
        case EBADF: return WsaError::BadHandle;
        case EACCES: return WsaError::Access;
        case EPERM: return WsaError::Access;
        case EFAULT: return WsaError::Fault;
        case EINVAL: return WsaError::Invalid;
        case EMFILE: return WsaError::TooManySockets;
        case ENFILE: return WsaError::TooManySockets;
        case EAGAIN: return WsaError::WouldBlock;
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK: return WsaError::WouldBlock;
#endif
        case EINPROGRESS: return WsaError::InProgress;
        case EALREADY: return WsaError::Already;
        case ENOTSOCK: return WsaError::NotSocket;
        case EDESTADDRREQ: return WsaError::DestinationRequired;
        case EMSGSIZE: return WsaError::MessageSize;
        case EPROTOTYPE: return WsaError::ProtocolType;
        case ENOPROTOOPT: return WsaError::ProtocolOption;
        case EPROTONOSUPPORT: return WsaError::ProtocolNotSupported;
        case ESOCKTNOSUPPORT: return WsaError::SocketTypeNotSupported;
        case EOPNOTSUPP: return WsaError::OperationNotSupported;
#if ENOTSUP != EOPNOTSUPP
        case ENOTSUP: return WsaError::OperationNotSupported;
#endif
        case EPFNOSUPPORT: return WsaError::FamilyNotSupported;
        case EAFNOSUPPORT: return WsaError::AddressFamilyNotSupported;
        case EADDRINUSE: return WsaError::AddressInUse;
        case EADDRNOTAVAIL: return WsaError::AddressNotAvailable;
        case ENETDOWN: return WsaError::NetworkDown;
        case ENETUNREACH: return WsaError::NetworkUnreachable;
        case ENETRESET: return WsaError::NetworkReset;
        case ECONNABORTED: return WsaError::ConnectionAborted;
        case ECONNRESET: return WsaError::ConnectionReset;
        case ENOBUFS: return WsaError::NoBuffers;
        case ENOMEM: return WsaError::NoBuffers;
        case EISCONN: return WsaError::IsConnected;
        case ENOTCONN: return WsaError::NotConnected;
        // Linux answers a send on a stream with no connection with EPIPE.
        case EPIPE: return WsaError::NotConnected;
        case ESHUTDOWN: return WsaError::Shutdown;
        case ETIMEDOUT: return WsaError::TimedOut;
        case ECONNREFUSED: return WsaError::ConnectionRefused;
        case ELOOP: return WsaError::Loop;
        case ENAMETOOLONG: return WsaError::NameTooLong;
        case EHOSTDOWN: return WsaError::HostDown;
        case EHOSTUNREACH: return WsaError::HostUnreachable;
        default: return error;
    }
}

int TranslateLookupError(int error, int savedErrno)
{
    switch (error) {
        case 0: return 0;
        case EAI_NONAME: return WsaError::HostNotFound;
        case EAI_AGAIN: return WsaError::TryAgain;
#ifdef EAI_NODATA
        case EAI_NODATA: return WsaError::NoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return WsaError::NoData;
#endif
        case EAI_MEMORY: return WsaError::NoBuffers;
        case EAI_SYSTEM: {
            // The system's error says more, when it is one the texts know.
            int translated = TranslateErrno(savedErrno);
            return HasErrorText(translated) ? translated : WsaError::NoRecovery;
        }
        // EAI_FAIL, and the lookup's own mistakes (EAI_FAMILY, EAI_SERVICE,
        // EAI_SOCKTYPE, EAI_BADFLAGS), which no operator can mend.
        default: return WsaError::NoRecovery;
    }
}
