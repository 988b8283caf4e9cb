// What a second bind gets on a TCP port that a listener holds with
// SO_EXCLUSIVEADDRUSE, both on the wildcard address, as the chat host
// binds. "Using SO_REUSEADDR and SO_EXCLUSIVEADDRUSE", Microsoft Learn
// (Windows Sockets 2), tabulates the second bind against the first: with
// the first exclusive, a second one on the wildcard address fails with
// WSAEADDRINUSE (10048) whether it asks for exclusive use or for nothing;
// only one that sets SO_REUSEADDR fails with WSAEACCES (10013). Run under
// Wine (wine-run), it shows what Wine answers. Exit status 0 when all
// agree with the documentation, 1 when one does not, 2 when the probe
// could not be made.
#include <cstdio>

#include "ProbeSockets.h"

namespace {

// 0, or the error of the bind of a socket with option set (none when 0).
int Bind(SOCKET socket, int option, sockaddr_in address)
{
    BOOL on = TRUE;
    if (option)
        setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&on), sizeof on);
    return bind(socket, probe::Raw(address), sizeof address) == 0 ? 0 : WSAGetLastError();
}

}  // namespace

int main()
{
    sockaddr_in address;
    SOCKET first = probe::Listen(INADDR_ANY, SO_EXCLUSIVEADDRUSE, address);
    if (first == INVALID_SOCKET)
        return 2;

    struct Second {
        const char* what;
        int option;
        int documented;
        const char* name;
    };
    const Second seconds[] = {
        {"second bind, SO_EXCLUSIVEADDRUSE", SO_EXCLUSIVEADDRUSE, WSAEADDRINUSE, "WSAEADDRINUSE"},
        {"second bind, no option", 0, WSAEADDRINUSE, "WSAEADDRINUSE"},
        {"second bind, SO_REUSEADDR", SO_REUSEADDR, WSAEACCES, "WSAEACCES"},
    };
    probe::Heading("A TCP listener holds a port with SO_EXCLUSIVEADDRUSE on 0.0.0.0");
    bool agrees = true;
    for (const Second& second : seconds) {
        SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        agrees = probe::Row(second.what, second.documented, second.name,
                            Bind(socket, second.option, address)) &&
                 agrees;
        closesocket(socket);
    }
    closesocket(first);
    WSACleanup();
    return agrees ? 0 : 1;
}
