// What both TCP ends of secure mode do with the stream: whole frames queue
// until the stream takes them, and once the handshake is done each chat
// message is a sealed frame numbered by its place in its direction, and
// each frame that comes is opened, and its lines shown, by the same count.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PlaintextLines.h"
#include "Messages.h"
#include "Session.h"
#include "Transport.h"

class SecureStream {
public:
    explicit SecureStream(LoopEndpoint& endpoint) : endpoint(endpoint) {}

    // The chat's session from here on, with the counters of the next frame
    // each way (the host's confirmation is its 0).
    void Start(secure::Session keys, std::uint64_t sent, std::uint64_t received);
    void Stop() { session.reset(); }
    bool Open() const { return session.has_value(); }
    // A new connection: nothing of the last one's goes to it.
    void Reset();

    // Whole frames, sent as far as the stream takes them.
    void Queue(const std::vector<std::uint8_t>& frames);
    // A chat message sealed into the next frame; count as Transport's Send.
    NetStatus Send(const char* data, std::int32_t& count);
    NetStatus Flush();
    // A frame's body once the chat is on: its lines shown, or false when it
    // does not authenticate.
    bool Take(secure::Bytes body, Transport::News& news);

private:
    LoopEndpoint& endpoint;
    std::optional<secure::Session> session;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::vector<std::uint8_t> outgoing;
    PlaintextLines lines;
};

// What both TCP ends of secure mode are behind the loop's seam: frames up
// to the protocol's longest, and chat messages through the stream once
// the handshake has opened it.
class StreamTransport : public Transport {
public:
    explicit StreamTransport(LoopEndpoint& endpoint) : endpoint(endpoint) {}

    std::int32_t ReceiveMax() const override
    {
        return static_cast<std::int32_t>(secure::FRAME_MAX);
    }
    bool Ready() const override { return stream.Open(); }
    NetStatus Send(const char* data, std::int32_t& count) override
    {
        return stream.Send(data, count);
    }
    std::optional<NetStatus> Flush() override { return stream.Flush(); }

protected:
    LoopEndpoint& endpoint;
    SecureStream stream{endpoint};
    secure::FrameDecoder frames;
};
