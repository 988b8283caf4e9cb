#include "UdpHost.h"

#include <algorithm>

namespace secure {

namespace {
bool SameBytes(Bytes a, const std::vector<std::uint8_t>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
}  // namespace

UdpHost::UdpHost(Bytes prs, CookieKey cookieKey) : prs(prs), cookieKey(std::move(cookieKey))
{
}

void UdpHost::Receive(const Endpoint& from, Bytes datagram, const Now& now, Output& out)
{
    std::optional<SecureDatagram> d = ParseSecureDatagram(datagram);
    if (!d) {
        Refuse(from,
               IsFirstVersionDatagram(datagram) ? RefusedBecause::AnotherVersion
                                                : RefusedBecause::NotSecureClient,
               out);
        return;
    }
    switch (d->kind) {
        case DatagramKind::M1: TakeM1(from, *d, now, out); return;
        case DatagramKind::M3: TakeM3(from, *d, datagram, out); return;
        case DatagramKind::Transport:
        case DatagramKind::Resent: TakeTransport(from, *d, now, out); return;
        default:  // what only a host sends
            Refuse(from, RefusedBecause::NotSecureClient, out);
            return;
    }
}

void UdpHost::TakeM1(const Endpoint& from, const SecureDatagram& d, const Now& now, Output& out)
{
    // A late resend of our own client's M1, once its chat began.
    if (session && d.m1 == session->m1)
        return;
    if (!d.cookie || !cookieKey.Check(from, d.m1.sid, *d.cookie, now.unixSeconds)) {
        // Before the cookie's MAC and its send, which a flood would pay for.
        if (!cookieAnswers.Admit(SourceOf(from), now.steady))
            return;
        OutgoingDatagram cookie{from, {}};
        EncodeCookieDatagram({d.m1.sid, cookieKey.Make(from, d.m1.sid, now.unixSeconds)},
                             cookie.bytes);
        out.send.push_back(std::move(cookie));
        return;
    }
    auto same = std::find_if(pending.begin(), pending.end(),
                             [&](const Pending& p) { return p.attempt.M1() == d.m1; });
    if (same != pending.end()) {
        // A resend or a replay: the same M2 again, which gives nothing new.
        if (now.steady - same->lastM2 >= M2_RESEND_GAP) {
            same->lastM2 = now.steady;
            out.send.push_back({from, same->m2Datagram});
        }
        return;
    }
    // In the order the host's rules give: a used sid, then the budget,
    // then a share of low order. Each is dropped; only the notice differs.
    if (SidUsed(d.m1.sid)) {
        Refuse(from, RefusedBecause::NotSecureClient, out);
        return;
    }
    if (budget.Spent()) {
        Refuse(from, RefusedBecause::SecretSpent, out);
        return;
    }
    if (!budget.Free())
        return;  // every place holds a pending or failed attempt
    if (IsLowOrderShare(d.m1.ya)) {
        Refuse(from, RefusedBecause::NotSecureClient, out);
        return;
    }
    NewAttempt(from, d.m1, now, out);
}

void UdpHost::NewAttempt(const Endpoint& from, const Message1& m1, const Now& now, Output& out)
{
    if (!budget.Take())
        return;  // every place holds a pending or failed attempt
    std::optional<HostAttempt> attempt =
        HostAttempt::Answer(prs, m1, nextDraws ? &*nextDraws : nullptr);
    nextDraws.reset();
    if (!attempt) {
        budget.GiveBack();  // no M2 went out: nothing to count
        Refuse(from, RefusedBecause::NotSecureClient, out);
        return;
    }
    answered.push_back(m1.sid);
    Pending p{std::move(*attempt), {}, from, now.steady, now.steady, 0};
    EncodeM2Datagram(p.attempt.M2(), p.m2Datagram);
    out.send.push_back({from, p.m2Datagram});
    pending.push_back(std::move(p));
}

void UdpHost::TakeM3(const Endpoint& from, const SecureDatagram& d, Bytes datagram, Output& out)
{
    if (session && d.m3.sid == session->m1.sid) {
        // The confirmation was lost: the same bytes again.
        if (SameBytes(datagram, session->m3Datagram))
            out.send.push_back({from, session->confirmation});
        return;
    }
    auto it = std::find_if(pending.begin(), pending.end(),
                           [&](const Pending& p) { return p.attempt.M1().sid == d.m3.sid; });
    if (it == pending.end())
        return;
    std::size_t index = static_cast<std::size_t>(it - pending.begin());
    SplitKeys keys;
    if (!it->attempt.Finish(d.m3, keys)) {
        if (++it->failedM3 >= M3_FAILURES)
            FailAttempt(index, out);
        return;
    }
    StartSession(index, keys, from, datagram, out);
}

void UdpHost::StartSession(std::size_t index, const SplitKeys& keys, const Endpoint& from,
                           Bytes m3Datagram, Output& out)
{
    ChatSession next;
    next.m1 = pending[index].attempt.M1();
    std::vector<std::uint8_t> sealed(TAG_SIZE);
    if (!next.keys.Start(keys, true) || !next.keys.Encrypt(0, Bytes(), sealed))
        return;
    next.m3Datagram.assign(m3Datagram.begin(), m3Datagram.end());
    EncodeTransportDatagram(0, sealed, next.confirmation);
    next.peer = from;
    // Any earlier session goes: its client started again, or was told
    // there was no such chat. What it took stays, for the lines sent again.
    if (session) {
        if (origins.size() == ORIGINS)
            origins.erase(origins.begin());
        origins.push_back({session->m1.sid, session->window});
    }
    previous = std::move(session);
    session = std::move(next);
    budget.GiveBack();
    // The attempt's handshake state goes with it.
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
    out.send.push_back({from, session->confirmation});
    // Nothing taken yet: this tells the client that this host
    // acknowledges, so that it sends again what an earlier session lost.
    std::vector<std::uint8_t> ack;
    EncodeAckPlain(0, ack);
    SendSealed(DatagramKind::Ack, ack, out);
    out.notices.push_back({HostNotice::Kind::SecureChat, from});
}

void UdpHost::TakeTransport(const Endpoint& from, const SecureDatagram& d, const Now& now,
                            Output& out)
{
    if (!session) {
        NoSuchChat(from, now, out);
        return;
    }
    std::vector<std::uint8_t> plain(d.sealed.size() - TAG_SIZE);
    if (!session->window.Fresh(d.counter) ||
        !session->keys.Decrypt(d.counter, d.sealed, plain, SealedAssociatedData(d.kind))) {
        if (FromPrevious(from, d, plain)) {
            if (!plain.empty())
                out.delivered.push_back(std::move(plain));
        } else if (from == session->peer) {
            out.notices.push_back({HostNotice::Kind::AuthenticationFailed, from});
        } else {
            NoSuchChat(from, now, out);
        }
        return;
    }
    session->window.Mark(d.counter);
    previous.reset();  // the client is in the new session
    session->taken = std::max(session->taken, d.counter + 1);
    if (from != session->peer) {
        session->peer = from;
        out.notices.push_back({HostNotice::Kind::PeerMoved, from});
    }
    Deliver(d.kind, plain, out);
}

// An authentic message of the client's in this session: its line, unless
// it is one sent again that showed before, then the acknowledgement.
void UdpHost::Deliver(DatagramKind kind, Bytes plain, Output& out)
{
    Bytes line = plain;
    std::optional<LineOrigin> origin;
    if (kind == DatagramKind::Resent && !(origin = DecodeResentPlain(plain, line)))
        return;
    if (!line.empty() && (!origin || FirstShowing(*origin)))
        out.delivered.emplace_back(line.begin(), line.end());
    std::vector<std::uint8_t> ack;
    EncodeAckPlain(session->taken, ack);
    SendSealed(DatagramKind::Ack, ack, out);
}

// A chat message the client sent in the session just replaced, before it
// had the new one's confirmation. Its counter is marked where the line's
// origin is kept, so that the same line sent again later shows no more.
// It is not acknowledged: the client sends it again in the new session.
bool UdpHost::FromPrevious(const Endpoint& from, const SecureDatagram& d,
                           std::vector<std::uint8_t>& plain)
{
    if (!previous || from != previous->peer || d.kind != DatagramKind::Transport)
        return false;
    Origin& origin = OriginOf(previous->m1.sid);
    if (!origin.taken.Fresh(d.counter) || !previous->keys.Decrypt(d.counter, d.sealed, plain))
        return false;
    origin.taken.Mark(d.counter);
    return true;
}

// Where the lines of the session with this sid are kept, made when this run
// has not heard of it (a session of the run before the host started again).
UdpHost::Origin& UdpHost::OriginOf(const Sid& sid)
{
    auto it =
        std::find_if(origins.begin(), origins.end(), [&](const Origin& o) { return o.sid == sid; });
    if (it != origins.end())
        return *it;
    if (origins.size() == ORIGINS)
        origins.erase(origins.begin());
    origins.push_back({sid, {}});
    return origins.back();
}

// A line sent again shows unless it showed in the session it first went
// in, as this run knows it; a session this run never saw is taken from now
// on, so that its lines show once more at most.
bool UdpHost::FirstShowing(const LineOrigin& origin)
{
    // A line sent again in the session it first went in (its first send
    // was lost, or its acknowledgement) is known by that session's window.
    ReplayWindow& taken =
        origin.sid == session->m1.sid ? session->window : OriginOf(origin.sid).taken;
    // Older than the window is taken as shown: twice would be worse.
    if (!taken.Fresh(origin.counter))
        return false;
    taken.Mark(origin.counter);
    return true;
}

void UdpHost::SendSealed(DatagramKind kind, Bytes plain, Output& out)
{
    if (session->nextCounter > NONCE_MAX)
        return;
    std::vector<std::uint8_t> sealed(plain.size() + TAG_SIZE);
    if (!session->keys.Encrypt(session->nextCounter, plain, sealed, SealedAssociatedData(kind)))
        return;
    OutgoingDatagram d{session->peer, {}};
    EncodeSealedDatagram(kind, session->nextCounter++, sealed, d.bytes);
    out.send.push_back(std::move(d));
}

void UdpHost::FailAttempt(std::size_t index, Output& out)
{
    Endpoint who = pending[index].checkedFor;
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
    HostNotice notice{HostNotice::Kind::Refused, who, RefusedBecause::WrongSecret};
    notice.failedAttempt = budget.Fail();
    out.notices.push_back(notice);
    if (notice.failedAttempt == AttemptBudget::ATTEMPTS)
        out.notices.push_back({HostNotice::Kind::SecretSpent, who});
}

void UdpHost::Expire(const Now& now, Output& out)
{
    for (std::size_t i = pending.size(); i-- > 0;)
        if (now.steady - pending[i].started >= ATTEMPT_LIFETIME)
            FailAttempt(i, out);
}

std::optional<Clock::time_point> UdpHost::Deadline() const
{
    std::optional<Clock::time_point> due;
    for (const Pending& p : pending)
        if (!due || p.started + ATTEMPT_LIFETIME < *due)
            due = p.started + ATTEMPT_LIFETIME;
    return due;
}

void UdpHost::NoSuchChat(const Endpoint& to, const Now& now, Output& out)
{
    std::erase_if(noSuchChat,
                  [&](const NoSuchChatSent& s) { return now.steady - s.at >= M2_RESEND_GAP; });
    bool sentLately = std::any_of(noSuchChat.begin(), noSuchChat.end(),
                                  [&](const NoSuchChatSent& s) { return s.to == to; });
    if (sentLately || noSuchChat.size() >= NO_SUCH_CHAT_ADDRESSES)
        return;
    noSuchChat.push_back({to, now.steady});
    OutgoingDatagram answer{to, {}};
    EncodeNoSuchChat(answer.bytes);
    out.send.push_back(std::move(answer));
}

bool UdpHost::Send(Bytes plain, Output& out)
{
    if (!session || plain.size() > PLAINTEXT_MAX || session->nextCounter > NONCE_MAX)
        return false;
    std::size_t before = out.send.size();
    SendSealed(DatagramKind::Transport, plain, out);
    return out.send.size() > before;
}

bool UdpHost::SidUsed(const Sid& sid) const
{
    return std::find(answered.begin(), answered.end(), sid) != answered.end() ||
           (session && session->m1.sid == sid);
}

void UdpHost::Refuse(const Endpoint& who, RefusedBecause reason, Output& out)
{
    out.notices.push_back({HostNotice::Kind::Refused, who, reason});
}

}  // namespace secure
