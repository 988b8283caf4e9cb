#include "SecureChannel.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Handshake.h"
#include "ReplayWindow.h"
#include "Session.h"
#include "Wire.h"

namespace {

using Clock = SecureChannel::Clock;
using secure::Bytes;

const int RECEIVE_SIZE = static_cast<int>(std::max(secure::DATAGRAM_MAX, secure::FRAME_MAX));
// Senders refused over UDP, remembered so that each is named once; a
// flood of new ones starts the list again rather than growing it.
constexpr std::size_t REFUSED_REMEMBERED = 256;

Bytes AsBytes(const char* data, std::size_t size)
{
    return Bytes(reinterpret_cast<const std::uint8_t*>(data), size);
}

std::string SecureWith(const sock::Address& address)
{
    return "Secure chat with " + sock::FormatEndpoint(address);
}

}  // namespace

const int SecureChannel::RECEIVE_MAX = RECEIVE_SIZE;

// One TCP connection: its handshake, then its session. The nonces are the
// implicit counters of each direction.
struct SecureChannel::Stream {
    enum class Step {
        Idle,         // no connection
        Handshaking,  // a client waits for message 2, a host for message 1
        Confirming,   // a host has answered and waits for the first authentic frame
        Open,
    };

    Stream(bool client, const secure::Key& psk)
        : handshake(client ? secure::Role::Initiator : secure::Role::Responder, psk)
    {
    }

    secure::Handshake handshake;
    secure::Session session;
    secure::FrameDecoder decoder;
    Step step = Step::Handshaking;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    Clock::time_point deadline;
    // What the stream did not take yet: whole frames only ever go in.
    std::vector<std::uint8_t> outgoing;
};

// A UDP session, the host's current or pending one, or the client's.
struct UdpSession {
    secure::Session session;
    secure::ReplayWindow window;
    std::uint64_t sent = 0;
    secure::HandshakeMessage message1{};
    secure::HandshakeMessage message2{};
    sock::Address peer;
};

struct SecureChannel::Datagrams {
    // The client: its handshake under way, when it started and when
    // message 1 goes again.
    std::unique_ptr<secure::Handshake> handshake;
    secure::HandshakeMessage message1{};
    Clock::time_point started;
    Clock::time_point resend;
    // The session that carries the chat; the host's pending one takes over
    // when its first type 3 authenticates.
    std::unique_ptr<UdpSession> current;
    std::unique_ptr<UdpSession> pending;
    std::set<std::pair<std::uint32_t, std::uint16_t>> refused;
};

SecureChannel::SecureChannel(LoopEndpoint& endpoint, Protocol protocol, const secure::Key& psk)
    : endpoint(endpoint), protocol(protocol), psk(psk)
{
    if (protocol == Protocol::Udp)
        datagrams = std::make_unique<Datagrams>();
}

SecureChannel::~SecureChannel() = default;

bool SecureChannel::Ready() const
{
    if (protocol == Protocol::Tcp)
        return stream && stream->step == Stream::Step::Open;
    return datagrams->current != nullptr;
}

void SecureChannel::Refuse(const sock::Address& from, const char* reason, Clock::time_point now,
                           News& news)
{
    if (protocol == Protocol::Udp) {
        auto key = std::make_pair(from.ip, from.port);
        if (datagrams->refused.count(key))
            return;
        if (datagrams->refused.size() >= REFUSED_REMEMBERED)
            datagrams->refused.clear();
        datagrams->refused.insert(key);
    }
    if (refusals.Admit(now))
        news.Notice("Refused " + sock::FormatEndpoint(from) + ": " + reason);
}

void SecureChannel::NoteDropped(Clock::time_point now, News& news)
{
    ++dropped;
    if (lastDropNotice && now - *lastDropNotice < DROP_NOTICE_INTERVAL)
        dropNoticeDue = *lastDropNotice + DROP_NOTICE_INTERVAL;
    else
        ShowDropped(now, news);
}

void SecureChannel::ShowDropped(Clock::time_point now, News& news)
{
    news.Notice("Dropped " + std::to_string(dropped) + " messages that failed authentication");
    dropped = 0;
    lastDropNotice = now;
    dropNoticeDue.reset();
}

NetStatus SecureChannel::Flush()
{
    if (!stream)
        return 0;
    std::vector<std::uint8_t>& out = stream->outgoing;
    while (!out.empty()) {
        std::int32_t count = static_cast<std::int32_t>(out.size());
        NetStatus status =
            endpoint.Send(reinterpret_cast<const char*>(out.data()), count, sock::Address{});
        out.erase(out.begin(), out.begin() + count);
        if (status != 0 || count == 0)
            return status;
    }
    return 0;
}

void SecureChannel::Begin(Clock::time_point now, News& news)
{
    const bool client = endpoint.Role() == NetRole::Client;
    if (protocol == Protocol::Tcp) {
        stream = std::make_unique<Stream>(client, psk);
        stream->deadline = now + HANDSHAKE_LIMIT;
        if (client) {
            secure::HandshakeMessage message1;
            if (!stream->handshake.WriteMessage1(message1) ||
                !secure::AppendFrame(message1, stream->outgoing)) {
                news.Error(CLIENT_FAILED_CLOSED);
                news.verdict = Verdict::Fail;
                return;
            }
            // What the stream does not take now, and why, the loop's own
            // flush finds in the same pass: a full stream is no failure.
            Flush();
        }
        return;
    }
    if (!client)
        return;  // a UDP host waits for message 1
    Datagrams& d = *datagrams;
    d.handshake = std::make_unique<secure::Handshake>(secure::Role::Initiator, psk);
    if (!d.handshake->WriteMessage1(d.message1)) {
        news.Error(CLIENT_FAILED_SILENT);
        news.verdict = Verdict::Fail;
        return;
    }
    d.started = now;
    d.resend = now;  // sent by the Expire that follows
    Expire(now, news);
}

bool SecureChannel::ConnectionLost(News& news)
{
    if (!stream)
        return false;
    bool handshaking = stream->step != Stream::Step::Open;
    stream.reset();
    if (endpoint.Role() == NetRole::Client && handshaking) {
        news.Error(CLIENT_FAILED_CLOSED);
        news.verdict = Verdict::Fail;
        return true;
    }
    return false;
}

Deadline SecureChannel::Deadline() const
{
    ::Deadline next = Sooner(dropNoticeDue, refusals.Deadline());
    if (stream && stream->step != Stream::Step::Open)
        next = Sooner(next, stream->deadline);
    if (datagrams && datagrams->handshake)
        next = Sooner(next, Sooner(datagrams->resend, datagrams->started + HANDSHAKE_LIMIT));
    return next;
}

void SecureChannel::Expire(Clock::time_point now, News& news)
{
    if (dropNoticeDue && now >= *dropNoticeDue)
        ShowDropped(now, news);
    if (int held = refusals.Expire(now)) {
        news.Notice(
            RefusedSummary(held, protocol == Protocol::Udp ? "more sender" : "more client"));
    }
    if (stream && stream->step != Stream::Step::Open && now >= stream->deadline) {
        stream.reset();
        if (endpoint.Role() == NetRole::Client) {
            // A host that keeps the connection open and never answers is
            // no secure host of ours.
            news.Error(CLIENT_FAILED_SILENT);
            news.verdict = Verdict::Fail;
        } else {
            Refuse(endpoint.Remote(), REFUSED_SILENT, now, news);
            news.verdict = Verdict::DropClient;
        }
        return;
    }
    if (!datagrams || !datagrams->handshake)
        return;
    Datagrams& d = *datagrams;
    if (now >= d.started + HANDSHAKE_LIMIT) {
        d.handshake.reset();
        news.Error(CLIENT_FAILED_SILENT);
        news.verdict = Verdict::Fail;
        return;
    }
    if (now < d.resend)
        return;
    std::vector<std::uint8_t> datagram;
    secure::EncodeHandshakeDatagram(secure::DatagramType::Message1, d.message1, datagram);
    std::int32_t count = static_cast<std::int32_t>(datagram.size());
    // A lost or refused send is what the resends are for; the receive
    // side reports a socket that has failed.
    (void)endpoint.Send(reinterpret_cast<const char*>(datagram.data()), count, sock::Address{});
    d.resend = now + RESEND_INTERVAL;
}

namespace {

void Deliver(const std::vector<std::uint8_t>& plain, SecureChannel::News& news)
{
    // An empty plaintext is a confirmation, never shown.
    if (!plain.empty())
        news.Message(std::string(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

}  // namespace

void SecureChannel::Received(const std::uint8_t* data, int count, const sock::Address& from,
                             Clock::time_point now, News& news)
{
    const bool client = endpoint.Role() == NetRole::Client;
    std::vector<std::uint8_t> plain;
    if (protocol == Protocol::Tcp) {
        if (!stream)
            return;
        Stream& s = *stream;
        s.decoder.Feed(Bytes(data, static_cast<std::size_t>(count)));
        std::vector<std::uint8_t> payload;
        for (;;) {
            secure::FrameResult result = s.decoder.Next(payload);
            if (result == secure::FrameResult::NeedMore)
                return;
            bool ok = result == secure::FrameResult::Frame;
            if (s.step == Stream::Step::Handshaking) {
                if (client) {
                    ok = ok && s.handshake.ReadMessage2(payload) && s.handshake.Finish(s.session);
                    if (ok) {
                        // The confirmation: the host learns at once that this
                        // end holds the keys, as over UDP.
                        ok = secure::SealFrame(s.session, s.sent++, Bytes(), s.outgoing);
                    }
                    if (!ok) {
                        stream.reset();
                        news.Error(CLIENT_FAILED_CLOSED);
                        news.verdict = Verdict::Fail;
                        return;
                    }
                    s.step = Stream::Step::Open;
                    Flush();
                    news.Notice(SecureWith(endpoint.Remote()));
                    continue;
                }
                secure::HandshakeMessage message2;
                ok = ok && s.handshake.ReadMessage1(payload) &&
                     s.handshake.WriteMessage2(message2) && s.handshake.Finish(s.session) &&
                     secure::AppendFrame(message2, s.outgoing);
                if (!ok) {
                    stream.reset();
                    Refuse(from, REFUSED_SECRET, now, news);
                    news.verdict = Verdict::DropClient;
                    return;
                }
                s.step = Stream::Step::Confirming;
                Flush();
                continue;
            }
            if (!ok || !secure::OpenFrame(s.session, s.received++, payload, plain)) {
                // A stream cannot find its next frame after a bad one.
                bool confirmed = s.step == Stream::Step::Open;
                stream.reset();
                if (confirmed)
                    NoteDropped(now, news);
                else
                    Refuse(from, REFUSED_SECRET, now, news);
                news.verdict = client ? Verdict::Fail : Verdict::DropClient;
                return;
            }
            if (s.step == Stream::Step::Confirming) {
                s.step = Stream::Step::Open;
                news.Notice(SecureWith(from));
            }
            Deliver(plain, news);
        }
    }

    Datagrams& d = *datagrams;
    secure::Datagram datagram;
    Bytes bytes(data, static_cast<std::size_t>(count));
    if (!secure::ParseDatagram(bytes, datagram)) {
        // Only the host hears from strangers: the client's endpoint takes
        // nothing but its host's datagrams, and a host of ours sends none
        // of this shape.
        if (!client)
            Refuse(from, REFUSED_SECRET, now, news);
        return;
    }
    if (client) {
        if (datagram.type == secure::DatagramType::Message2 && d.handshake) {
            auto session = std::make_unique<UdpSession>();
            if (!d.handshake->ReadMessage2(datagram.body) ||
                !d.handshake->Finish(session->session)) {
                // Anyone can forge the host's address on a datagram, and a
                // handshake that failed a step is spent: a new message 1
                // goes at once, within the same time limit.
                d.handshake = std::make_unique<secure::Handshake>(secure::Role::Initiator, psk);
                if (d.handshake->WriteMessage1(d.message1)) {
                    d.resend = now;
                    Expire(now, news);
                }
                return;
            }
            d.handshake.reset();
            session->peer = from;
            std::vector<std::uint8_t> confirmation;
            if (secure::SealDatagram(session->session, session->sent++, Bytes(), confirmation)) {
                std::int32_t size = static_cast<std::int32_t>(confirmation.size());
                (void)endpoint.Send(reinterpret_cast<const char*>(confirmation.data()), size, from);
            }
            d.current = std::move(session);
            news.Notice(SecureWith(from));
            return;
        }
        if (datagram.type == secure::DatagramType::Transport && d.current) {
            if (secure::OpenDatagram(d.current->session, d.current->window, datagram, plain))
                Deliver(plain, news);
            else
                NoteDropped(now, news);
        }
        return;
    }

    switch (datagram.type) {
        case secure::DatagramType::Message1: {
            // A message 1 already answered gets the same answer again: a
            // resend, or a replay, neither of which starts a session.
            for (UdpSession* known : {d.current.get(), d.pending.get()}) {
                if (known && std::equal(known->message1.begin(), known->message1.end(),
                                        datagram.body.begin(), datagram.body.end())) {
                    std::vector<std::uint8_t> answer;
                    secure::EncodeHandshakeDatagram(secure::DatagramType::Message2, known->message2,
                                                    answer);
                    std::int32_t size = static_cast<std::int32_t>(answer.size());
                    (void)endpoint.Send(reinterpret_cast<const char*>(answer.data()), size, from);
                    return;
                }
            }
            auto session = std::make_unique<UdpSession>();
            secure::Handshake handshake(secure::Role::Responder, psk);
            if (!handshake.ReadMessage1(datagram.body) ||
                !handshake.WriteMessage2(session->message2) ||
                !handshake.Finish(session->session)) {
                Refuse(from, REFUSED_SECRET, now, news);
                return;
            }
            std::copy(datagram.body.begin(), datagram.body.end(), session->message1.begin());
            session->peer = from;
            std::vector<std::uint8_t> answer;
            secure::EncodeHandshakeDatagram(secure::DatagramType::Message2, session->message2,
                                            answer);
            std::int32_t size = static_cast<std::int32_t>(answer.size());
            NetStatus status =
                endpoint.Send(reinterpret_cast<const char*>(answer.data()), size, from);
            if (status != 0)
                news.Error(DescribeError(status));
            d.pending = std::move(session);
            return;
        }
        case secure::DatagramType::Transport: {
            if (d.current &&
                secure::OpenDatagram(d.current->session, d.current->window, datagram, plain)) {
                // The peer is wherever its latest authentic datagram came from.
                if (!(from == d.current->peer))
                    news.Notice(("Replies now go to " + sock::FormatEndpoint(from)));
                d.current->peer = from;
                Deliver(plain, news);
                return;
            }
            if (d.pending &&
                secure::OpenDatagram(d.pending->session, d.pending->window, datagram, plain)) {
                d.current = std::move(d.pending);
                d.current->peer = from;
                news.Notice(SecureWith(from));
                Deliver(plain, news);
                return;
            }
            NoteDropped(now, news);
            return;
        }
        case secure::DatagramType::Message2: Refuse(from, REFUSED_SECRET, now, news); return;
    }
}

NetStatus SecureChannel::Send(const char* data, std::int32_t& count)
{
    Bytes plain = AsBytes(data, static_cast<std::size_t>(count));
    if (protocol == Protocol::Tcp) {
        if (NetStatus status = Flush()) {
            count = 0;
            return status;
        }
        if (!stream->outgoing.empty()) {
            count = 0;  // the stream is full: offered again on a later pass
            return 0;
        }
        if (!secure::SealFrame(stream->session, stream->sent++, plain, stream->outgoing)) {
            count = 0;
            return MakeStatus(WsaError::MessageSize, NetErrorKind::General);
        }
        // The message is the channel's now; what the stream does not take
        // waits in it.
        return Flush();
    }
    UdpSession& session = *datagrams->current;
    std::vector<std::uint8_t> datagram;
    if (!secure::SealDatagram(session.session, session.sent++, plain, datagram)) {
        count = 0;
        return MakeStatus(WsaError::MessageSize, NetErrorKind::General);
    }
    std::int32_t size = static_cast<std::int32_t>(datagram.size());
    NetStatus status =
        endpoint.Send(reinterpret_cast<const char*>(datagram.data()), size, session.peer);
    if (status != 0)
        count = 0;
    return status;
}
