// Secure mode's TCP client behind the loop's seam: the handshake's frames
// through the client's state machine, then each chat message a sealed
// frame numbered by its place in the stream. A frame that fails to
// authenticate ends the chat: on a stream its boundaries are lost.
#pragma once

#include <string>

#include "SecureStream.h"
#include "TcpClient.h"

class SecureTcpClient final : public StreamTransport {
public:
    // prs: the normalised secret, kept by the caller for the run.
    SecureTcpClient(LoopEndpoint& endpoint, secure::Bytes prs);

    void Begin(LazyNow& now, News& news) override;
    void Received(char* data, std::int32_t count, const sock::Address& from, LazyNow& now,
                  News& news) override;
    bool Lost(LazyNow& now, News& news) override;
    void Expire(LazyNow& now, News& news) override;
    Deadline Due() const override { return client.Deadline(); }

    bool HasPeer() const override { return true; }

private:
    void Apply(secure::TcpClient::Output& out, News& news);
    void Frame(secure::Bytes body, News& news);
    void Fail(const std::string& line, News& news);

    secure::TcpClient client;
    bool failed = false;
};
