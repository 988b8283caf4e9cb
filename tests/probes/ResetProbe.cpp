// What a TCP host learns of a peer that resets its connection (closes with
// SO_LINGER on and a time of 0), from the two places Windows reports it:
// - "recv function (winsock2.h)", Microsoft Learn: a recv on a stream the
//   remote side reset "executing a hard or abortive close" fails with
//   WSAECONNRESET (10054);
// - "WSAAsyncSelect function (winsock2.h)", whose rules WSAEventSelect
//   follows: FD_CLOSE is recorded "when the remote system terminates the
//   connection (for example, sent TCP RST)", with WSAECONNRESET as its
//   error, which WSAEnumNetworkEvents gives in iErrorCode[FD_CLOSE_BIT].
// The chat takes a stream's end from recv. Run under Wine (wine-run), it
// shows whether either place tells a reset from an orderly close there.
// Exit status 0 when both agree with the documentation, 1 when one does
// not, 2 when the probe could not be made.
#include <cstdio>

#include "ProbeSockets.h"

int main()
{
    sockaddr_in address;
    SOCKET listener = probe::Listen(INADDR_LOOPBACK, 0, address);
    if (listener == INVALID_SOCKET)
        return 2;
    SOCKET peer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connect(peer, probe::Raw(address), sizeof address) != 0)
        return 2;
    SOCKET host = accept(listener, nullptr, nullptr);
    WSAEVENT event = WSACreateEvent();
    if (host == INVALID_SOCKET || WSAEventSelect(host, event, FD_READ | FD_CLOSE) != 0)
        return 2;

    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    closesocket(peer);

    if (WaitForSingleObject(event, 5000) != WAIT_OBJECT_0)
        return 2;
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(host, event, &happened) != 0 || !(happened.lNetworkEvents & FD_CLOSE))
        return 2;
    char byte = 0;
    int received = recv(host, &byte, 1, 0);
    int recvError = received == SOCKET_ERROR ? WSAGetLastError() : 0;

    probe::Heading("A peer resets its TCP connection (linger 0), nothing unread");
    bool agrees = probe::Row("FD_CLOSE iErrorCode", WSAECONNRESET, "WSAECONNRESET",
                             happened.iErrorCode[FD_CLOSE_BIT]);
    agrees =
        probe::Row("recv's error (0: none)", WSAECONNRESET, "WSAECONNRESET", recvError) && agrees;
    std::printf("recv returned %d%s\n", received, received == 0 ? ", an orderly close" : "");
    closesocket(host);
    closesocket(listener);
    WSACleanup();
    return agrees ? 0 : 1;
}
