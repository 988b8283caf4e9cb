#include "ProcFigures.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {
namespace {

std::vector<std::string> Tasks(pid_t pid)
{
    std::vector<std::string> tasks;
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* list = opendir(folder.c_str())) {
        while (dirent* entry = readdir(list)) {
            if (entry->d_name[0] != '.')
                tasks.push_back(folder + "/" + entry->d_name);
        }
        closedir(list);
    }
    return tasks;
}

// Walks the messages of one read of a sock_diag dump and notes whether one
// tells of a socket on the port; false once the dump has ended.
bool WalkDump(char* at, std::size_t left, std::uint16_t port, bool& found)
{
    while (left >= sizeof(nlmsghdr)) {
        auto* header = reinterpret_cast<nlmsghdr*>(at);
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > left)
            return true;
        if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
            return false;
        auto* socketFound = reinterpret_cast<inet_diag_msg*>(NLMSG_DATA(header));
        found = found || ntohs(socketFound->id.idiag_sport) == port;
        std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(header->nlmsg_len), left);
        at += step;
        left -= step;
    }
    return true;
}

}  // namespace

Usage ReadUsage(pid_t pid)
{
    Usage usage;
    for (const std::string& task : Tasks(pid)) {
        // schedstat's first field is the time on a processor, in ns: finer
        // than the clock ticks of stat.
        std::ifstream schedstat(task + "/schedstat");
        double onCpuNs = 0;
        schedstat >> onCpuNs;
        usage.cpuMs += onCpuNs / 1e6;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                usage.wakeups += std::stol(line.substr(24));
        }
    }
    return usage;
}

Usage operator-(const Usage& after, const Usage& before)
{
    return {after.cpuMs - before.cpuMs, after.wakeups - before.wakeups};
}

bool PortInUse(std::uint16_t port, bool tcp)
{
    // Asked of the kernel's socket tables through sock_diag rather than read
    // from /proc/net/tcp: the file walks every bucket of the connection table
    // and takes milliseconds, which would blur a start-up of one or two.
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = tcp ? IPPROTO_TCP : IPPROTO_UDP;
    // A TCP host is ready once it listens (state 10); a UDP one once bound,
    // in whatever state.
    query.request.idiag_states = tcp ? 1u << 10 : ~0u;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool sent = sendto(fd, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel),
                       sizeof kernel) == static_cast<ssize_t>(sizeof query);
    bool found = false;
    alignas(nlmsghdr) static char buffer[32768];
    for (int reads = 0; sent && reads < 1000; ++reads) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0 || !WalkDump(buffer, static_cast<std::size_t>(got), port, found))
            break;
    }
    close(fd);
    return found;
}

long GrantedReceiveBuffer(std::uint16_t port)
{
    std::string command = "ss -Hulmn 'sport = :" + std::to_string(port) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe))
        text += chunk;
    pclose(pipe);
    std::size_t at = text.find(",rb");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 3);
}

}  // namespace bench
