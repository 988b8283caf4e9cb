#include "M1Flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace harness {

namespace {

constexpr std::uint8_t M1_TYPE = 0x21;
constexpr std::size_t M1_SIZE = 49;  // the type, a 16-byte sid and a 32-byte share

sockaddr_in LoopbackAt(const std::string& address, std::uint16_t port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    return at;
}

}  // namespace

M1Flood::M1Flood(const std::string& from, std::uint16_t port, Bounds bounds)
{
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = LoopbackAt(from, 0);
    bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (!bound) {
        done = true;
        return;
    }
    sender = std::thread([this, port, bounds] { Run(port, bounds); });
}

M1Flood::~M1Flood()
{
    Stop();
    if (fd >= 0)
        close(fd);
}

void M1Flood::Stop()
{
    stop = true;
    if (sender.joinable())
        sender.join();
}

void M1Flood::Run(std::uint16_t port, Bounds bounds)
{
    using Clock = std::chrono::steady_clock;
    const sockaddr_in host = LoopbackAt("127.0.0.1", port);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + bounds.limit;
    std::array<std::uint8_t, M1_SIZE> m1{};
    m1[0] = M1_TYPE;
    std::uint64_t noise = 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(port);
    std::uint64_t count = 0;
    // The clock is read once every 64 datagrams, so that the flood is the
    // sends and little else.
    while (count < bounds.most && !stop) {
        if (count % 64 == 0) {
            const Clock::time_point now = Clock::now();
            if (now >= end)
                break;
            if (bounds.perSecond > 0) {
                const auto due =
                    start + std::chrono::microseconds(count * 1000000 /
                                                      static_cast<std::uint64_t>(bounds.perSecond));
                if (due > now)
                    std::this_thread::sleep_until(due);
            }
        }
        for (std::size_t i = 1; i < m1.size(); i += 8) {
            noise ^= noise << 13;
            noise ^= noise >> 7;
            noise ^= noise << 17;
            for (std::size_t j = i; j < i + 8 && j < m1.size(); ++j)
                m1[j] = static_cast<std::uint8_t>(noise >> (8 * (j - i)));
        }
        sendto(fd, m1.data(), m1.size(), 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
        sent = ++count;
    }
    done = true;
}

}  // namespace harness
