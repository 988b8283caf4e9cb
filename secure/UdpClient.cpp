#include "UdpClient.h"

#include <algorithm>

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
        Fail(ClientFailure::NoAnswer, now, out);
        return;
    }
    handshake.emplace(Handshake{std::move(*attempt), std::nullopt, now, now, 0, {}, std::nullopt});
    SendM1(now, out);
}

// The first handshake's failure ends the client; a side handshake's is
// told, and the chat goes on in the session it has.
void UdpClient::Fail(ClientFailure why, Clock::time_point now, Output& out)
{
    if (!session) {
        out.failed = why;
        return;
    }
    handshake.reset();
    out.sideFailed = why;
    if (why == ClientFailure::WrongSecretOrForged)
        sideNeverAgain = true;
    else
        sideNotBefore = now + SIDE_AGAIN_AFTER;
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
        case DatagramKind::Transport:
        case DatagramKind::Ack: TakeSealed(*d, now, out); return;
        case DatagramKind::NoSuchChat: TakeNoSuchChat(now, out); return;
        default: return;
    }
}

// Anyone can send one from the host's address, so it only ever starts a
// side handshake, one at a time, and none once one failed with a wrong
// secret: then the host started again with another secret, or someone
// forges its answers, and each answer is only told.
void UdpClient::TakeNoSuchChat(Clock::time_point now, Output& out)
{
    if (!session || handshake)
        return;
    if (sideNeverAgain) {
        AnsweredNoSuchChat(now, out);
        return;
    }
    if (sideNotBefore && now < *sideNotBefore)
        return;
    out.notices.push_back(ClientNotice::NoSuchChat);
    Start(now, out);
}

void UdpClient::AnsweredNoSuchChat(Clock::time_point now, Output& out)
{
    if (!noSuchChatTold) {
        noSuchChatTold = true;
        noSuchChatLastTold = now;
        out.notices.push_back(ClientNotice::AnsweredNoSuchChat);
        return;
    }
    ++noSuchChatHeld;
}

void UdpClient::TakeM2(const Message2& m2, Clock::time_point now, Output& out)
{
    Message3 m3;
    SplitKeys keys;
    switch (handshake->attempt.Take(m2, m3, keys)) {
        case ClientAttempt::Outcome::OtherSid: return;
        case ClientAttempt::Outcome::Failed:
            if (++handshake->failedM2 >= M2_FAILURES)
                Fail(ClientFailure::WrongSecretOrForged, now, out);
            return;
        case ClientAttempt::Outcome::Taken: break;
    }
    handshake->next.emplace();
    handshake->next->sid = handshake->attempt.M1().sid;
    if (!handshake->next->keys.Start(keys, false)) {
        Fail(ClientFailure::NoAnswer, now, out);
        return;
    }
    EncodeM3Datagram(m3, handshake->m3);
    out.send.push_back(handshake->m3);
    handshake->lastSent = now;
}

bool UdpClient::Open(Keys& keys, const SecureDatagram& d, std::vector<std::uint8_t>& plain)
{
    plain.assign(d.sealed.size() - TAG_SIZE, 0);
    if (!keys.window.Fresh(d.counter) ||
        !keys.keys.Decrypt(d.counter, d.sealed, plain, SealedAssociatedData(d.kind)))
        return false;
    keys.window.Mark(d.counter);
    return true;
}

void UdpClient::TakeSealed(const SecureDatagram& d, Clock::time_point now, Output& out)
{
    std::vector<std::uint8_t> plain;
    if (d.kind == DatagramKind::Transport && handshake && handshake->next &&
        Open(*handshake->next, d, plain)) {
        // The new session is the one from now on; the handshake's secrets
        // go with it, and the lines kept go again in it once the host is
        // known to tell a line sent again from one it showed.
        if (session)
            sideNotBefore = now + SIDE_SETTLES;
        session = std::move(handshake->next);
        handshake.reset();
        ++generation;
        out.notices.push_back(ClientNotice::SecureChat);
        if (hostAcknowledges)
            TakeAck(0, now, out);
    } else if (!session || !Open(*session, d, plain)) {
        // An acknowledgement that fails carries nothing to tell.
        if (session && d.kind == DatagramKind::Transport)
            out.notices.push_back(ClientNotice::AuthenticationFailed);
        return;
    }
    if (d.kind == DatagramKind::Ack) {
        if (std::optional<std::uint64_t> taken = DecodeAckPlain(plain))
            TakeAck(*taken, now, out);
        return;
    }
    if (!plain.empty())
        out.delivered.push_back(std::move(plain));
}

// The host took every counter of this session's below taken: those lines
// are done. Lines from an earlier session go again now.
void UdpClient::TakeAck(std::uint64_t taken, Clock::time_point now, Output& out)
{
    hostAcknowledges = true;
    std::erase_if(kept,
                  [&](const Kept& k) { return k.generation == generation && k.sentAs < taken; });
    for (Kept& k : kept) {
        if (k.generation == generation)
            continue;
        k.generation = generation;
        k.sends = 0;
        if (!SendAgain(k, now, out))
            return;
    }
}

// A kept line as a resent line in the current session, with its origin.
bool UdpClient::SendAgain(Kept& line, Clock::time_point now, Output& out)
{
    std::vector<std::uint8_t> plain;
    EncodeResentPlain(line.origin, line.plain, plain);
    std::uint64_t counter = session->nextCounter;
    if (!Seal(DatagramKind::Resent, plain, out))
        return false;
    line.sentAs = counter;
    line.sentAt = now;
    ++line.sends;
    return true;
}

// Not while a new session is coming, which sends every kept line again,
// nor to a host that has another secret now: each would only be answered
// "no such chat".
bool UdpClient::MaySendAgain(const Kept& line) const
{
    return hostAcknowledges && !handshake && !sideNeverAgain && line.generation == generation &&
           line.sends < KEPT_SENDS;
}

Clock::time_point UdpClient::NextSend(const Kept& line)
{
    return line.sentAt + RESEND_GAP * (1 << (line.sends - 1));
}

void UdpClient::SendKeptAgain(Clock::time_point now, Output& out)
{
    for (Kept& k : kept)
        if (MaySendAgain(k) && now >= NextSend(k) && !SendAgain(k, now, out))
            return;
}

void UdpClient::Expire(Clock::time_point now, Output& out)
{
    if (noSuchChatHeld > 0 && now - noSuchChatLastTold >= NO_SUCH_CHAT_SUM_GAP) {
        out.noSuchChatMore = noSuchChatHeld;
        noSuchChatHeld = 0;
        noSuchChatLastTold = now;
    }
    if (!handshake) {
        SendKeptAgain(now, out);
        return;
    }
    if (now - handshake->firstM1 >= GIVE_UP_AFTER) {
        Fail(firstVersionSeen ? ClientFailure::AnotherVersion : ClientFailure::NoAnswer, now, out);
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
    std::optional<Clock::time_point> due;
    if (noSuchChatHeld > 0)
        due = noSuchChatLastTold + NO_SUCH_CHAT_SUM_GAP;
    for (const Kept& k : kept)
        if (MaySendAgain(k) && (!due || NextSend(k) < *due))
            due = NextSend(k);
    if (!handshake)
        return due;
    Clock::time_point next =
        std::min(handshake->firstM1 + GIVE_UP_AFTER, handshake->lastSent + RESEND_GAP);
    if (!waitingShown && handshake->m3.empty())
        next = std::min(next, handshake->firstM1 + WAITING_AFTER);
    return due ? std::min(*due, next) : next;
}

bool UdpClient::Seal(DatagramKind kind, Bytes plain, Output& out)
{
    if (session->nextCounter > NONCE_MAX)
        return false;
    std::vector<std::uint8_t> sealed(plain.size() + TAG_SIZE), d;
    if (!session->keys.Encrypt(session->nextCounter, plain, sealed, SealedAssociatedData(kind)))
        return false;
    EncodeSealedDatagram(kind, session->nextCounter++, sealed, d);
    out.send.push_back(std::move(d));
    return true;
}

bool UdpClient::Send(Bytes plain, Clock::time_point now, Output& out)
{
    if (!Ready() || plain.empty() || plain.size() > PLAINTEXT_MAX)
        return false;
    std::uint64_t counter = session->nextCounter;
    if (!Seal(DatagramKind::Transport, plain, out))
        return false;
    kept.push_back(
        {{session->sid, counter}, {plain.begin(), plain.end()}, counter, generation, now, 1});
    if (kept.size() > KEPT_MAX) {
        kept.pop_front();
        ++forgotten;
    }
    return true;
}

void UdpClient::KeepAlive(Output& out)
{
    if (Ready())
        Seal(DatagramKind::Transport, {}, out);
}

}  // namespace secure
