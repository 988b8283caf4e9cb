// The UDP host's datagrams on a stand-in endpoint. The harness holds the
// secret and plays a client of its own; the input decides, step by step,
// what the host gets: the client's next datagram, one of those sent before
// (a replay), one of them altered, a stranger's bytes, from the client's
// address or another, and how much time passes. Whatever comes, the host
// delivers only what the client sealed, each message once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Library.h"
#include "Messages.h"
#include "UdpClient.h"
#include "UdpHost.h"

namespace {

using Buffer = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const char* const SECRET = "48217730";
const secure::Endpoint CLIENT{{127, 0, 0, 1}, 40000};
const secure::Endpoint STRANGER{{127, 0, 0, 2}, 40001};

secure::Bytes Secret()
{
    return secure::Bytes(reinterpret_cast<const std::uint8_t*>(SECRET), 8);
}

// Reads the input a byte at a time; zeros once it is used up.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    std::uint8_t Next() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = secure::Start();
    if (!started)
        std::abort();
    Input input{data, size};
    secure::Clock::time_point now(1000s);
    std::int64_t unix = 1767000000;
    secure::UdpHost host(Secret(), secure::CookieKey());
    secure::UdpClient client(Secret());

    std::vector<Buffer> toHost, seen;  // the client's datagrams in flight, and all it sent
    std::set<std::string> sealed;      // every plaintext the client sealed
    std::set<std::string> delivered;
    int lines = 0;

    auto take = [&](secure::UdpClient::Output& out) {
        for (Buffer& d : out.send) {
            seen.push_back(d);
            toHost.push_back(std::move(d));
        }
    };
    secure::UdpClient::Output first;
    client.Begin(now, first);
    take(first);

    for (int step = 0; step < 64 && input.More(); ++step) {
        std::uint8_t what = input.Next();
        Buffer datagram;
        secure::Endpoint from = (what & 0x80) ? STRANGER : CLIENT;
        switch (what & 0x07) {
            case 0:  // the client's next datagram
                if (toHost.empty())
                    continue;
                datagram = toHost.front();
                toHost.erase(toHost.begin());
                break;
            case 1:  // one sent before, again
            case 2:  // one sent before, altered
                if (seen.empty())
                    continue;
                datagram = seen[input.Next() % seen.size()];
                if ((what & 0x07) == 2)
                    datagram[input.Next() % datagram.size()] ^=
                        static_cast<std::uint8_t>(1 | input.Next());
                break;
            case 3: {  // a stranger's bytes, of a type of the protocol's
                std::size_t length = 1 + input.Next() % 100;
                datagram.push_back(static_cast<std::uint8_t>(0x21 + input.Next() % 6));
                for (std::size_t i = 1; i < length; ++i)
                    datagram.push_back(input.Next());
                break;
            }
            case 4: {  // time passes
                now += std::chrono::milliseconds(100 * (1 + input.Next() % 40));
                unix = 1767000000 + std::chrono::duration_cast<std::chrono::seconds>(
                                        now - secure::Clock::time_point(1000s))
                                        .count();
                secure::UdpHost::Output out;
                host.Expire(secure::Now{now, unix}, out);
                secure::UdpClient::Output resent;
                client.Expire(now, resent);
                take(resent);
                continue;
            }
            case 5: {  // the client types a line
                std::string line = "line " + std::to_string(lines++);
                line.push_back('\0');
                secure::UdpClient::Output out;
                if (client.Send(secure::Bytes(reinterpret_cast<const std::uint8_t*>(line.data()),
                                              line.size()),
                                now, out))
                    sealed.insert(line);
                take(out);
                continue;
            }
            default: continue;
        }
        secure::UdpHost::Output out;
        host.Receive(from, datagram, secure::Now{now, unix}, out);
        for (const Buffer& plain : out.delivered) {
            std::string text(plain.begin(), plain.end());
            if (!sealed.count(text) || !delivered.insert(text).second)
                std::abort();  // unauthenticated, or twice
        }
        // What the host sent goes to the client when it was addressed there.
        for (const secure::OutgoingDatagram& d : out.send) {
            if (!(d.to == CLIENT))
                continue;
            secure::UdpClient::Output answer;
            client.Receive(d.bytes, now, answer);
            take(answer);
        }
        if (host.PendingAttempts() > secure::AttemptBudget::ATTEMPTS)
            std::abort();
    }
    return 0;
}
