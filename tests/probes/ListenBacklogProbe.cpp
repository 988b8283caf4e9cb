// How many connections a listener holds before any is accepted, asked for
// with a backlog of 1024 plainly and through SOMAXCONN_HINT. "listen
// function (winsock2.h)", Microsoft Learn, documents that a plain backlog
// is limited to a reasonable value (200 on Windows), and that
// SOMAXCONN_HINT(N) asks for N itself, clamped to 200 to 65535; the host
// listens so, for strangers who keep connecting must not fill the backlog
// ahead of a client.
//
// For each way: 1500 connections that do not block are opened to a
// listener that never accepts, and after a moment those that connected
// are counted. Run under Wine (wine-run). Exit status 0 when both agree
// with the documentation, 1 when one does not, 2 when the probe could not
// be made.
#include <cstdio>
#include <vector>

#include "ProbeSockets.h"

namespace {

constexpr int ASKED = 1024;
constexpr int TRIED = 1500;

// MinGW-w64's headers lack the macro: the backlog negated.
constexpr int SomaxconnHint(int backlog)
{
    return -backlog;
}

bool Writable(SOCKET s)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    timeval now{0, 0};
    return select(0, nullptr, &writable, nullptr, &now) == 1;
}

// The connections a listener with this backlog held; -1 when the probe
// could not be made.
int Held(int backlog)
{
    sockaddr_in address = probe::Loopback(0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, probe::Raw(address), sizeof address) != 0 ||
        listen(listener, backlog) != 0 || getsockname(listener, probe::Raw(address), &length) != 0)
        return -1;
    std::vector<SOCKET> peers;
    for (int i = 0; i < TRIED; ++i) {
        SOCKET peer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long on = 1;
        if (peer == INVALID_SOCKET || ioctlsocket(peer, FIONBIO, &on) != 0)
            return -1;
        connect(peer, probe::Raw(address), sizeof address);
        peers.push_back(peer);
    }
    Sleep(500);
    int held = 0;
    for (SOCKET peer : peers) {
        held += Writable(peer) ? 1 : 0;
        closesocket(peer);
    }
    closesocket(listener);
    return held;
}

}  // namespace

int main()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 2;
    probe::Heading("Connections a listener holds before any is accepted (1024 asked)");
    int plain = Held(ASKED);
    int hinted = Held(SomaxconnHint(ASKED));
    if (plain < 0 || hinted < 0)
        return 2;
    bool agrees = probe::Row("listen(s, 1024)", 200, "(clamped)", plain);
    agrees = probe::Row("listen(s, SOMAXCONN_HINT(1024))", ASKED, "(as asked)", hinted) && agrees;
    return agrees ? 0 : 1;
}
