// The test router's STUN server: answers every Binding request (RFC 5389)
// with the address and port it came from, as XOR-MAPPED-ADDRESS, from the
// address it was sent to. The router's daemon asks it for its external
// address, since it takes none from its own interface or its configuration
// while that address is in a documentation range. It ignores CHANGE-REQUEST
// (RFC 5780) and answers each of the daemon's four requests from where it
// listens: four answers with its own address tell the daemon that nothing
// filters in front of it, and it forwards.
//
//   stun_responder ADDRESS PORT
//
// It prints "listening" once bound, and "answered ADDRESS:PORT" for each
// answer, so that a test waits for what it expects; it runs until it is
// ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint16_t kBindingRequest = 0x0001;
constexpr std::uint16_t kBindingSuccess = 0x0101;
constexpr std::uint16_t kXorMappedAddress = 0x0020;
constexpr std::uint32_t kMagicCookie = 0x2112A442;
constexpr std::size_t kHeaderSize = 20;  // type, length, cookie, transaction id
constexpr std::uint8_t kFamilyIPv4 = 0x01;

std::uint16_t Read16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

void Write16(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

void Write32(unsigned char* at, std::uint32_t value)
{
    Write16(at, static_cast<std::uint16_t>(value >> 16));
    Write16(at + 2, static_cast<std::uint16_t>(value));
}

bool IsBindingRequest(const unsigned char* datagram, std::size_t size)
{
    return size >= kHeaderSize && Read16(datagram) == kBindingRequest &&
           Read16(datagram + 2) == size - kHeaderSize &&
           (Read16(datagram + 4) << 16 | Read16(datagram + 6)) == kMagicCookie;
}

// The success answer to a request: its transaction id, and the sender's
// address and port, each XORed with the cookie's leading bytes.
std::size_t Answer(const unsigned char* request, const sockaddr_in& sender, unsigned char* answer)
{
    constexpr std::uint16_t kAttributeSize = 8;
    Write16(answer, kBindingSuccess);
    Write16(answer + 2, 4 + kAttributeSize);
    std::memcpy(answer + 4, request + 4, kHeaderSize - 4);  // the cookie and the transaction id
    unsigned char* attribute = answer + kHeaderSize;
    Write16(attribute, kXorMappedAddress);
    Write16(attribute + 2, kAttributeSize);
    attribute[4] = 0;
    attribute[5] = kFamilyIPv4;
    Write16(attribute + 6,
            static_cast<std::uint16_t>(ntohs(sender.sin_port) ^ (kMagicCookie >> 16)));
    Write32(attribute + 8, ntohl(sender.sin_addr.s_addr) ^ kMagicCookie);
    return kHeaderSize + 4 + kAttributeSize;
}

}  // namespace

int main(int argc, char** argv)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (argc != 3 || inet_pton(AF_INET, argv[1], &local.sin_addr) != 1) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
        return 2;
    }
    local.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("stun_responder: bind");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    for (;;) {
        std::array<unsigned char, 1500> request;
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        ssize_t got = recvfrom(fd, request.data(), request.size(), 0,
                               reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (got < 0 || !IsBindingRequest(request.data(), static_cast<std::size_t>(got)))
            continue;
        std::array<unsigned char, 64> answer;
        std::size_t size = Answer(request.data(), sender, answer.data());
        if (sendto(fd, answer.data(), size, 0, reinterpret_cast<sockaddr*>(&sender), senderSize) <
            0)
            continue;
        char address[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
        std::printf("answered %s:%u\n", address, ntohs(sender.sin_port));
        std::fflush(stdout);
    }
}
