#include "TcpHost.h"

#include <algorithm>

namespace secure {

TcpHost::TcpHost(Bytes prs) : prs(prs)
{
}

TcpHost::Place* TcpHost::Find(Id id)
{
    auto it =
        std::find_if(places.begin(), places.end(), [&](const Place& p) { return p.id == id; });
    return it == places.end() ? nullptr : &*it;
}

void TcpHost::Remove(Id id)
{
    // An attempt's handshake state is wiped as its place goes.
    std::erase_if(places, [&](const Place& p) { return p.id == id; });
}

void TcpHost::Accepted(Id id, const Endpoint& from, const Now& now, Output& out)
{
    places.push_back(Place{id, from, now.steady, false, 0, std::nullopt});
    if (!chatOn)
        out.notices.push_back({HostNotice::Kind::Connected, from});
}

std::size_t TcpHost::Taken() const
{
    return static_cast<std::size_t>(std::count_if(
        places.begin(), places.end(), [](const Place& p) { return p.framed && !p.Refusing(); }));
}

bool TcpHost::Answered(Id id) const
{
    auto it =
        std::find_if(places.begin(), places.end(), [&](const Place& p) { return p.id == id; });
    return it != places.end() && it->attempt && !it->Refusing();
}

void TcpHost::Drop(Id id, Output& out)
{
    Place* place = Find(id);
    if (place == nullptr || place->framed)
        return;
    out.notices.push_back(
        {HostNotice::Kind::Refused, place->from, RefusedBecause::TooManyHandshakes});
    Action drop{Action::Kind::Drop, id, {}};
    AppendRefusalFrame(Refusal::NotTaken, drop.bytes);
    out.actions.push_back(std::move(drop));
    Remove(id);
}

void TcpHost::Frame(Id id, Bytes body, Output& out)
{
    Place* place = Find(id);
    if (place == nullptr || place->Refusing())
        return;  // a draining connection's bytes are read and dropped
    if (!place->framed) {
        place->framed = true;
        FirstFrame(*place, body, out);
    } else if (place->attempt) {
        TakeM3(*place, body, out);
    }
}

void TcpHost::Overlong(Id id, Output& out)
{
    Place* place = Find(id);
    if (place == nullptr || place->Refusing())
        return;
    if (!place->framed) {
        place->framed = true;
        Refuse(*place, Refusal::NotTaken, RefusedBecause::NotSecureClient, out);
    } else if (place->attempt) {
        Fail(*place, RefusedBecause::WrongSecret, out);
    }
}

void TcpHost::FirstFrame(Place& place, Bytes body, Output& out)
{
    switch (ClassifyFirstFrame(body)) {
        case FirstFrameKind::OtherVersion:
            return Refuse(place, Refusal::NotTaken, RefusedBecause::AnotherVersion, out);
        case FirstFrameKind::NotSecure:
            return Refuse(place, Refusal::NotTaken, RefusedBecause::NotSecureClient, out);
        case FirstFrameKind::M1: break;
    }
    if (chatOn)
        return Refuse(place, Refusal::Busy, RefusedBecause::Busy, out);
    // No more attempts comes before anything about the M1 itself, so that
    // a client is told the budget's state whatever it sent.
    if (budget.Spent())
        return Refuse(place, Refusal::NoMoreAttempts, RefusedBecause::SecretSpent, out);
    if (!budget.Free())
        return Refuse(place, Refusal::NoMoreAttempts, std::nullopt, out);
    // This connection counts among the framed ones already.
    if (Taken() > PLACES)
        return Refuse(place, Refusal::Busy, RefusedBecause::TooManyHandshakes, out);
    std::optional<Message1> m1 = DecodeM1FrameBody(body);
    bool used = std::find(answered.begin(), answered.end(), m1->sid) != answered.end();
    if (used || IsLowOrderShare(m1->ya))
        return Refuse(place, Refusal::NotTaken, RefusedBecause::NotSecureClient, out);
    budget.Take();
    place.attempt = HostAttempt::Answer(prs, *m1);
    if (!place.attempt) {
        budget.GiveBack();  // no M2 went out
        return Refuse(place, Refusal::NotTaken, RefusedBecause::NotSecureClient, out);
    }
    answered.push_back(m1->sid);
    Action send{Action::Kind::Send, place.id, {}};
    AppendM2Frame(place.attempt->M2(), send.bytes);
    out.actions.push_back(std::move(send));
}

void TcpHost::TakeM3(Place& place, Bytes body, Output& out)
{
    std::optional<Message3> m3 = DecodeMessage3(body);
    SplitKeys keys;
    Session session;
    std::vector<std::uint8_t> sealed(TAG_SIZE);
    // On a stream a failing M3 can only be the client's own: it ends here.
    if (!m3 || !place.attempt->Finish(*m3, keys) || !session.Start(keys, true) ||
        !session.Encrypt(0, Bytes(), sealed))
        return Fail(place, RefusedBecause::WrongSecret, out);
    budget.GiveBack();
    Id chat = place.id;
    Endpoint from = place.from;
    Remove(chat);
    Action confirmation{Action::Kind::Chat, chat, {}};
    confirmation.bytes = {0, static_cast<std::uint8_t>(TAG_SIZE)};
    confirmation.bytes.insert(confirmation.bytes.end(), sealed.begin(), sealed.end());
    out.actions.push_back(std::move(confirmation));
    out.chat = std::move(session);
    out.notices.push_back({HostNotice::Kind::SecureChat, from});
    chatOn = true;
    // Everyone else still in a handshake is closed at once.
    std::vector<Id> others;
    for (const Place& p : places)
        if (!p.Refusing())
            others.push_back(p.id);
    for (Id id : others) {
        Place* other = Find(id);
        if (other->attempt) {
            Fail(*other, RefusedBecause::AnotherClientFirst, out);
        } else {
            out.actions.push_back({Action::Kind::Close, id, {}});
            Remove(id);
        }
    }
}

void TcpHost::Refuse(Place& place, Refusal refusal, std::optional<RefusedBecause> reason,
                     Output& out)
{
    place.refusal = ++refusals;
    Action action{Action::Kind::Refuse, place.id, {}};
    AppendRefusalFrame(refusal, action.bytes);
    out.actions.push_back(std::move(action));
    if (reason)
        out.notices.push_back({HostNotice::Kind::Refused, place.from, *reason});
    // Past DRAINS the oldest drain ends at once: under a flood its
    // refusal may be lost to a reset, but no stranger holds sockets
    // without end.
    if (std::count_if(places.begin(), places.end(), [](const Place& p) { return p.Refusing(); }) <=
        static_cast<std::ptrdiff_t>(DRAINS))
        return;
    const Place* oldest = nullptr;
    for (const Place& p : places)
        if (p.Refusing() && (oldest == nullptr || p.refusal < oldest->refusal))
            oldest = &p;
    out.actions.push_back({Action::Kind::Close, oldest->id, {}});
    Remove(oldest->id);
}

void TcpHost::Fail(Place& place, RefusedBecause reason, Output& out)
{
    HostNotice notice{HostNotice::Kind::Refused, place.from, reason};
    notice.failedAttempt = budget.Fail();
    out.notices.push_back(notice);
    if (notice.failedAttempt == AttemptBudget::ATTEMPTS)
        out.notices.push_back({HostNotice::Kind::SecretSpent, place.from});
    out.actions.push_back({Action::Kind::Close, place.id, {}});
    Remove(place.id);
}

void TcpHost::Closed(Id id, Output& out)
{
    Place* place = Find(id);
    if (place == nullptr)
        return;
    // Its holder had its M2, and could test one guess against it.
    if (place->attempt && !place->Refusing())
        Fail(*place, RefusedBecause::LeftDuringHandshake, out);
    else
        Remove(id);
}

void TcpHost::Expire(const Now& now, Output& out)
{
    std::vector<Id> due;
    for (const Place& p : places)
        if (!p.Refusing() && now.steady - p.accepted >= HANDSHAKE_TIME)
            due.push_back(p.id);
    for (Id id : due) {
        Place* place = Find(id);
        if (place->attempt)
            Fail(*place, RefusedBecause::NoHandshakeIn3s, out);
        else
            Refuse(*place, Refusal::NotTaken, RefusedBecause::NoHandshakeIn3s, out);
    }
}

std::optional<Clock::time_point> TcpHost::Deadline() const
{
    std::optional<Clock::time_point> due;
    for (const Place& p : places)
        if (!p.Refusing() && (!due || p.accepted + HANDSHAKE_TIME < *due))
            due = p.accepted + HANDSHAKE_TIME;
    return due;
}

}  // namespace secure
