// What secure mode's UDP client and host have in common behind the loop's
// seam: a state machine that hands back datagrams, notices and
// plaintexts, a receive the size of the largest datagram and one more,
// nothing ever held back, and a typed message sealed and sent at once.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "HostEvents.h"
#include "Messages.h"
#include "PlaintextLines.h"
#include "Transport.h"

template <class Machine>
class SecureUdp : public Transport {
public:
    std::int32_t ReceiveMax() const final
    {
        // One more than the largest datagram taken, so that a larger one
        // shows as what it is.
        return static_cast<std::int32_t>(secure::UDP_DATAGRAM_MAX + 1);
    }
    bool Lost(LazyNow&, News&) final { return false; }
    NetStatus Send(const char* data, std::int32_t& count) final
    {
        typename Machine::Output out;
        Clock::time_point now = Clock::now();
        if (!Seal(AsBytes(data, count), now, out)) {
            count = 0;
            return 0;
        }
        // Sealing a message shows nothing: what it hands back is the
        // datagram to send.
        std::vector<ShownLine> none;
        News quiet(none);
        return Apply(out, now, quiet);
    }
    std::optional<NetStatus> Flush() final { return std::nullopt; }

protected:
    using Clock = secure::Clock;

    template <class... Args>
    SecureUdp(LoopEndpoint& endpoint, Args&&... machineArgs)
        : endpoint(endpoint), machine(std::forward<Args>(machineArgs)...)
    {
    }

    static secure::Bytes AsBytes(const char* data, std::int32_t count)
    {
        return secure::Bytes(reinterpret_cast<const std::uint8_t*>(data),
                             static_cast<std::size_t>(count));
    }

    // A typed message sealed by the state machine.
    virtual bool Seal(secure::Bytes plain, Clock::time_point now,
                      typename Machine::Output& out) = 0;
    // Everything the state machine handed back, carried out; the status of
    // the first send that failed, 0 when none did.
    virtual NetStatus Apply(typename Machine::Output& out, Clock::time_point now, News& news) = 0;

    LoopEndpoint& endpoint;
    Machine machine;
    PlaintextLines lines;
};
