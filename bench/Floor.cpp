#include "Floor.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace bench {

int RunFloor(const std::string& protocol, int port)
{
    bool tcp = protocol == "tcp";
    int fd = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    if (tcp) {
        listen(fd, 1);
        int client = accept(fd, nullptr, nullptr);
        close(fd);
        fd = client;
    }
    static char buffer[65536];
    pollfd watched{fd, POLLIN, 0};
    // Ends when the client goes (TCP), when the benchmark kills it, or after
    // ten minutes without a message, so that a lost floor does not stay.
    constexpr int IDLE_LIMIT_MS = 10 * 60 * 1000;
    for (;;) {
        if (poll(&watched, 1, IDLE_LIMIT_MS) == 0)
            return 0;
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0 && tcp)
            return 0;
        if (got > 0 && write(STDOUT_FILENO, buffer, static_cast<size_t>(got)) < 0)
            return 1;
    }
}

}  // namespace bench
