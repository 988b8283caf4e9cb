// Secure mode's TCP client behind the loop's seam: the handshake's frames
// through the client's state machine, then each chat message a sealed
// frame numbered by its place in the stream. A frame that fails to
// authenticate ends the chat: on a stream its boundaries are lost.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SecureStream.h"
#include "TcpClient.h"
#include "Transport.h"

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

    bool Ready() const override { return stream.Open(); }
    bool HasPeer() const override { return true; }
    NetStatus Send(const char* data, std::int32_t& count) override;
    std::optional<NetStatus> Flush() override { return stream.Flush(); }

private:
    void Apply(secure::TcpClient::Output& out, News& news);
    void Frame(secure::Bytes body, News& news);
    void Fail(const std::string& line, News& news);

    LoopEndpoint& endpoint;
    secure::TcpClient client;
    SecureStream stream{endpoint};
    bool failed = false;
    secure::FrameDecoder frames;
};
