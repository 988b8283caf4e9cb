#include "Spoofed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace harness {

namespace {
// A raw socket whose datagrams carry the headers we write.
int OpenRaw()
{
    return socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
}
}  // namespace

bool CanSpoof()
{
    int fd = OpenRaw();
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool SendSpoofed(std::uint16_t fromPort, std::uint16_t toPort, std::string_view payload)
{
    int fd = OpenRaw();
    if (fd < 0)
        return false;
    std::vector<unsigned char> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
    iphdr ip{};
    ip.version = 4;
    ip.ihl = sizeof(iphdr) / 4;
    ip.ttl = 64;
    ip.protocol = IPPROTO_UDP;
    ip.tot_len = htons(static_cast<std::uint16_t>(packet.size()));
    ip.saddr = htonl(INADDR_LOOPBACK);
    ip.daddr = htonl(INADDR_LOOPBACK);
    // The kernel fills in the identification and the header's checksum;
    // a UDP checksum of 0 over IPv4 means none.
    udphdr udp{};
    udp.source = htons(fromPort);
    udp.dest = htons(toPort);
    udp.len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + payload.size()));
    std::memcpy(packet.data(), &ip, sizeof ip);
    std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
    std::memcpy(packet.data() + sizeof ip + sizeof udp, payload.data(), payload.size());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ssize_t sent =
        sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    return sent == static_cast<ssize_t>(packet.size());
}

}  // namespace harness
