// Secure mode between the endpoint and the chat loop: runs the handshake
// over the endpoint, seals each typed message on its way out and opens
// each one on its way in, over TCP frames or UDP datagrams. The loop hands
// it what the endpoint read and what is to be sent; it hands the loop the
// plaintexts to show, its notices, and what to do with the connection.
// Nothing that failed to authenticate ever reaches the loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Conversation.h"
#include "Deadline.h"
#include "LoopEndpoint.h"
#include "NoticeFlood.h"
#include "Protocol.h"
#include "Wiped.h"

constexpr const char* REFUSED_SECRET = "wrong secret, or not a secure client";
constexpr const char* REFUSED_SILENT = "no handshake in 10 s";
constexpr const char* CLIENT_FAILED_CLOSED =
    "Secure handshake failed: wrong secret, or the host does not use one";
constexpr const char* CLIENT_FAILED_SILENT =
    "Secure handshake failed: no answer (wrong secret, or the host does not use one)";

class SecureChannel {
public:
    using Clock = std::chrono::steady_clock;
    // The handshake's time limit, and the UDP client's resend interval.
    static constexpr std::chrono::seconds HANDSHAKE_LIMIT{10};
    static constexpr std::chrono::seconds RESEND_INTERVAL{1};
    // At most one notice of dropped messages in this time.
    static constexpr std::chrono::seconds DROP_NOTICE_INTERVAL{1};
    // The largest datagram or read the channel takes from the endpoint.
    static const int RECEIVE_MAX;

    enum class Verdict {
        GoOn,
        DropClient,  // a TCP host ends this connection and waits for the next
        Fail,        // a client ends, status 1
    };

    // What one call has for the loop, in the order it happened.
    struct News {
        struct Item {
            LineKind kind;  // Received: an authentic chat message, as it came
            std::string text;
        };
        std::vector<Item> items;
        Verdict verdict = Verdict::GoOn;

        void Message(std::string text) { items.push_back({LineKind::Received, std::move(text)}); }
        void Notice(const std::string& text) { items.push_back({LineKind::Notice, "* " + text}); }
        void Error(std::string text) { items.push_back({LineKind::Error, std::move(text)}); }
    };

    // psk is copied, and wiped with the channel.
    SecureChannel(LoopEndpoint& endpoint, Protocol protocol, const secure::Key& psk);
    ~SecureChannel();
    SecureChannel(const SecureChannel&) = delete;
    SecureChannel& operator=(const SecureChannel&) = delete;

    // A client whose socket can carry bytes (over UDP at once, over TCP
    // once connected) sends its first message; a TCP host's new client has
    // HANDSHAKE_LIMIT to finish.
    void Begin(Clock::time_point now, News& news);
    // Bytes the endpoint read from `from`.
    void Received(const std::uint8_t* data, int count, const sock::Address& from,
                  Clock::time_point now, News& news);
    // A TCP connection ended or failed. True when this ends a client's
    // handshake (the failure is then in news), false when the loop's own
    // handling applies.
    bool ConnectionLost(News& news);
    // What is due at now: resends, time limits, a held notice.
    void Expire(Clock::time_point now, News& news);
    ::Deadline Deadline() const;

    // Whether typed lines may go out: the handshake is done and confirmed.
    bool Ready() const;
    // Seals one whole chat message and sends it to the peer. count: its
    // size in, and out the same once it is on its way (over TCP it may
    // wait in the channel for the stream), or 0 when it is to be offered
    // again later.
    NetStatus Send(const char* data, std::int32_t& count);
    // Over TCP, sends what a full stream held back; 0 when nothing waits.
    NetStatus Flush();

private:
    struct Stream;
    struct Datagrams;

    // A message that failed to authenticate: said at once, or counted for
    // a notice at most DROP_NOTICE_INTERVAL after the last one.
    void NoteDropped(Clock::time_point now, News& news);
    void ShowDropped(Clock::time_point now, News& news);
    // Named once for each UDP sender, and under a flood summed up as the
    // loop's own notices are.
    void Refuse(const sock::Address& from, const char* reason, Clock::time_point now, News& news);

    LoopEndpoint& endpoint;
    Protocol protocol;
    secure::Key psk;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<Datagrams> datagrams;
    // Messages dropped since the last notice, and when that was.
    int dropped = 0;
    std::optional<Clock::time_point> lastDropNotice;
    std::optional<Clock::time_point> dropNoticeDue;
    NoticeFlood refusals;
};
