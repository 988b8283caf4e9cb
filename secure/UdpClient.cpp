#include "UdpClient.h"

namespace secure {

void UdpClient::Begin(Clock::time_point now, Output& out)
{
    Start(now, out);
}

void UdpClient::Start(Clock::time_point now, Output& out)
{
    handshake.reset();
    std::optional<ClientAttempt> attempt = ClientAttempt::Start(prs);
    if (!attempt) {
        out.failed = ClientFailure::NoAnswer;
        return;
    }
    handshake.emplace(Handshake{std::move(*attempt), std::nullopt, now, now, 0, {}, std::nullopt});
    SendM1(now, out);
}

void UdpClient::SendM1(Clock::time_point now, Output& out)
{
    std::vector<std::uint8_t> d;
    EncodeM1Datagram(handshake->attempt.M1(), handshake->cookie ? &*handshake->cookie : nullptr, d);
    out.send.push_back(std::move(d));
    handshake->lastSent = now;
}

void UdpClient::Receive(Bytes datagram, Clock::time_point now, Output& out)
{
    std::optional<SecureDatagram> d = ParseSecureDatagram(datagram);
    if (!d) {
        // Unauthenticated, so it ends nothing; it is remembered for the
        // reason given if no chat comes.
        if (IsFirstVersionDatagram(datagram) && !firstVersionSeen) {
            firstVersionSeen = true;
            out.notices.push_back(ClientNotice::HostAnotherVersion);
        }
        return;
    }
    switch (d->kind) {
        case DatagramKind::Cookie:
            if (handshake && handshake->m3.empty() && d->reply.sid == handshake->attempt.M1().sid) {
                handshake->cookie = d->reply.cookie;
                SendM1(now, out);
            }
            return;
        case DatagramKind::M2:
            if (handshake && handshake->m3.empty())
                TakeM2(d->m2, now, out);
            return;
        case DatagramKind::Transport: TakeTransport(d->counter, d->sealed, out); return;
        case DatagramKind::NoSuchChat:
            if (session && !handshake) {
                out.notices.push_back(ClientNotice::NoSuchChat);
                Start(now, out);
            }
            return;
        default: return;
    }
}

void UdpClient::TakeM2(const Message2& m2, Clock::time_point now, Output& out)
{
    Message3 m3;
    SplitKeys keys;
    switch (handshake->attempt.Take(m2, m3, keys)) {
        case ClientAttempt::Outcome::OtherSid: return;
        case ClientAttempt::Outcome::Failed:
            if (++handshake->failedM2 >= M2_FAILURES)
                out.failed = ClientFailure::WrongSecretOrForged;
            return;
        case ClientAttempt::Outcome::Taken: break;
    }
    handshake->next.emplace();
    if (!handshake->next->keys.Start(keys, false)) {
        out.failed = ClientFailure::NoAnswer;
        return;
    }
    EncodeM3Datagram(m3, handshake->m3);
    out.send.push_back(handshake->m3);
    handshake->lastSent = now;
}

bool UdpClient::Open(Keys& keys, std::uint64_t counter, Bytes sealed,
                     std::vector<std::uint8_t>& plain)
{
    plain.assign(sealed.size() - TAG_SIZE, 0);
    if (!keys.window.Fresh(counter) || !keys.keys.Decrypt(counter, sealed, plain))
        return false;
    keys.window.Mark(counter);
    return true;
}

void UdpClient::TakeTransport(std::uint64_t counter, Bytes sealed, Output& out)
{
    std::vector<std::uint8_t> plain;
    if (handshake && handshake->next && Open(*handshake->next, counter, sealed, plain)) {
        // The new session is the one from now on; the handshake's secrets
        // go with it.
        session = std::move(handshake->next);
        handshake.reset();
        out.notices.push_back(ClientNotice::SecureChat);
    } else if (!session || !Open(*session, counter, sealed, plain)) {
        if (session)
            out.notices.push_back(ClientNotice::AuthenticationFailed);
        return;
    }
    if (!plain.empty())
        out.delivered.push_back(std::move(plain));
}

void UdpClient::Expire(Clock::time_point now, Output& out)
{
    if (!handshake)
        return;
    if (now - handshake->firstM1 >= GIVE_UP_AFTER) {
        out.failed = firstVersionSeen ? ClientFailure::AnotherVersion : ClientFailure::NoAnswer;
        return;
    }
    if (!waitingShown && handshake->m3.empty() && now - handshake->firstM1 >= WAITING_AFTER) {
        waitingShown = true;
        out.notices.push_back(ClientNotice::Waiting);
    }
    if (now - handshake->lastSent >= RESEND_GAP) {
        if (handshake->m3.empty()) {
            SendM1(now, out);
        } else {
            out.send.push_back(handshake->m3);
            handshake->lastSent = now;
        }
    }
}

std::optional<Clock::time_point> UdpClient::Deadline() const
{
    if (!handshake)
        return std::nullopt;
    Clock::time_point due =
        std::min(handshake->firstM1 + GIVE_UP_AFTER, handshake->lastSent + RESEND_GAP);
    if (!waitingShown && handshake->m3.empty())
        due = std::min(due, handshake->firstM1 + WAITING_AFTER);
    return due;
}

bool UdpClient::Send(Bytes plain, Output& out)
{
    if (!Ready() || plain.size() > 256 || session->nextCounter > NONCE_MAX)
        return false;
    std::vector<std::uint8_t> sealed(plain.size() + TAG_SIZE), d;
    if (!session->keys.Encrypt(session->nextCounter, plain, sealed))
        return false;
    EncodeTransportDatagram(session->nextCounter++, sealed, d);
    out.send.push_back(std::move(d));
    return true;
}

}  // namespace secure
