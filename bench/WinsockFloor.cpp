// The floor of the Windows build, built with the .exe files and run the
// same way (under Wine here): a receiver that waits on its one socket with
// select() and copies what arrives to standard output with WriteFile,
// nothing else: one wake-up, one read and one write per message.
//
//   winsock-floor udp|tcp PORT    over TCP it takes one client and ends with it
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    bool tcp = std::strcmp(argv[1], "tcp") == 0;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 1;
    SOCKET socket = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(argv[2])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    if (tcp) {
        listen(socket, 1);
        SOCKET client = accept(socket, nullptr, nullptr);
        closesocket(socket);
        socket = client;
    }
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    static char buffer[65536];
    // Ends when the client goes (TCP), when the benchmark kills it, or after
    // ten minutes without a message, so that a lost floor does not stay.
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval idleLimit{600, 0};
        if (select(0, &readable, nullptr, nullptr, &idleLimit) <= 0)
            return 0;
        int got = recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0 && tcp)
            return 0;
        DWORD written = 0;
        if (got > 0 && !WriteFile(output, buffer, static_cast<DWORD>(got), &written, nullptr))
            return 1;
    }
}
