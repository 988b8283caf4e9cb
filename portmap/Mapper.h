// The host's forwarding at its router, for the run: asked for beside the
// chat, on a thread of its own, since UPnP's calls block. NAT-PMP first,
// then UPnP if that made none; renewed at half its life; removed when the
// host ends. It knows nothing of the chat: it hands its lines over and
// rings whoever waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Plan.h"
#include "Protocol.h"
#include "Texts.h"

namespace portmap {

struct Request {
    Protocol protocol = Protocol::Udp;
    std::uint16_t port = 0;  // host byte order
    bool plain = true;       // the chat is not encrypted
    // The host's global IPv6 address, when it takes IPv6: a pinhole is
    // asked for it too.
    std::optional<std::string> ipv6;
    std::uint32_t lease = LEASE_SECONDS;
};

class Mapper {
public:
    // Starts asking at once. ring is called on the mapper's thread each
    // time lines wait to be taken, and never once Stop has returned.
    Mapper(const Request& request, std::function<void()> ring);
    // Stop.
    ~Mapper();
    Mapper(const Mapper&) = delete;
    Mapper& operator=(const Mapper&) = delete;

    // The lines that have come since the last call, in order.
    std::vector<Line> TakeLines();

    // Removes the forwarding and the pinhole, waiting for that at most
    // REMOVING_FOR; a thread still busy then is left to finish by itself.
    void Stop();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    // Joined at Stop once it has ended, so that a host raising its signal
    // again right after leaves no thread behind; a thread still busy is
    // let go.
    std::thread worker;
};

}  // namespace portmap
