// Secure mode's TCP client behind the loop's seam: the handshake's frames
// through the client's state machine, then each chat message a sealed
// frame numbered by its place in the stream. A frame that fails to
// authenticate ends the chat: on a stream its boundaries are lost.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Message.h"
#include "Session.h"
#include "TcpClient.h"
#include "Transport.h"
#include "Messages.h"

class SecureTcpClient final : public Transport {
public:
    // prs: the normalised secret, kept by the caller for the run.
    SecureTcpClient(LoopEndpoint& endpoint, secure::Bytes prs);

    void Begin(LazyNow& now, News& news) override;
    std::int32_t ReceiveMax() const override;
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    bool Lost(LazyNow& now, News& news) override;
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override { return client.Deadline(); }

    bool Ready() const override { return session.has_value(); }
    bool HasPeer() const override { return true; }
    NetStatus Send(const char* data, std::int32_t& count) override;
    std::optional<NetStatus> Flush() override;

private:
    void Apply(secure::TcpClient::Output& out, News& news);
    void Frame(secure::Bytes body, News& news);
    void Fail(const std::string& line, News& news);

    LoopEndpoint& endpoint;
    secure::TcpClient client;
    std::optional<secure::Session> session;
    std::uint64_t sent = 0;
    std::uint64_t received = 1;  // the host's 0 was its confirmation
    bool failed = false;
    secure::FrameDecoder frames;
    std::vector<std::uint8_t> outgoing;  // whole frames the stream has not taken yet
    MessageDecoder decoder{false};
    std::vector<std::string> decoded;
};
