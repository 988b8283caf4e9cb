#include "Attempt.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace secure {

namespace {
constexpr std::string_view CHANNEL_TEXT = "chat secure v2";

// "chat secure v2" || sid
std::vector<std::uint8_t> Prologue(const Sid& sid)
{
    std::vector<std::uint8_t> prologue(CHANNEL_ID.begin(), CHANNEL_ID.end());
    prologue.insert(prologue.end(), sid.begin(), sid.end());
    return prologue;
}

// PSK = ISK[0:32]
void Psk(Key& psk, const Sid& sid, const Wiped<POINT_SIZE>& k, const Point& ya, const Point& yb)
{
    Isk isk;
    IntermediateKey(isk, sid, k, ya, Bytes(), yb, Bytes());
    std::memcpy(psk.data(), isk.data(), psk.size());
}

template <std::size_t N>
bool CopyExact(const std::vector<std::uint8_t>& from, std::array<std::uint8_t, N>& to)
{
    if (from.size() != N)
        return false;
    std::copy(from.begin(), from.end(), to.begin());
    return true;
}
}  // namespace

const Bytes CHANNEL_ID(reinterpret_cast<const std::uint8_t*>(CHANNEL_TEXT.data()),
                       CHANNEL_TEXT.size());

HostAttempt::HostAttempt(const Message1& m1, Bytes prologue, const Key& psk, const Key* ephemeral)
    : m1(m1), noise(true, prologue, psk, ephemeral)
{
}

std::optional<HostAttempt> HostAttempt::Answer(Bytes prs, const Message1& m1,
                                               const AttemptDraws* draws)
{
    if (IsLowOrderShare(m1.ya))
        return std::nullopt;
    Wiped<POINT_SIZE> g, k;
    Scalar yb;
    if (draws != nullptr)
        yb = draws->y;
    else
        RandomBytes(yb.span());
    Point ybPublic;
    if (!Generator(g, prs, CHANNEL_ID, m1.sid) || !Share(ybPublic, yb, g) ||
        !SharedPoint(k, yb, m1.ya))
        return std::nullopt;
    Key psk;
    Psk(psk, m1.sid, k, m1.ya, ybPublic);

    std::vector<std::uint8_t> prologue = Prologue(m1.sid);
    HostAttempt attempt(m1, prologue, psk, draws != nullptr ? &draws->ephemeral : nullptr);
    std::vector<std::uint8_t> n1;
    attempt.m2.sid = m1.sid;
    attempt.m2.yb = ybPublic;
    if (!attempt.noise.Write(Bytes(), n1) || !CopyExact(n1, attempt.m2.n1))
        return std::nullopt;
    return attempt;
}

bool HostAttempt::Finish(const Message3& m3, SplitKeys& keys)
{
    if (m3.sid != m1.sid)
        return false;
    std::vector<std::uint8_t> payload;
    return noise.Read(m3.n2, payload, NoiseHandshake::OnFailure::Keep) && payload.empty() &&
           noise.Split(keys);
}

std::optional<ClientAttempt> ClientAttempt::Start(Bytes prs, const AttemptDraws* draws)
{
    ClientAttempt attempt;
    if (draws != nullptr) {
        attempt.m1.sid = draws->sid;
        attempt.ya = draws->y;
    } else {
        RandomBytes(attempt.m1.sid);
        RandomBytes(attempt.ya.span());
    }
    Wiped<POINT_SIZE> g;
    if (!Generator(g, prs, CHANNEL_ID, attempt.m1.sid) || !Share(attempt.m1.ya, attempt.ya, g))
        return std::nullopt;
    return attempt;
}

ClientAttempt::Outcome ClientAttempt::Take(const Message2& m2, Message3& m3, SplitKeys& keys,
                                           const Key* ephemeral)
{
    if (m2.sid != m1.sid)
        return Outcome::OtherSid;
    if (taken)
        return Outcome::Failed;
    Wiped<POINT_SIZE> k;
    if (!SharedPoint(k, ya, m2.yb))
        return Outcome::Failed;
    Key psk;
    Psk(psk, m1.sid, k, m1.ya, m2.yb);

    std::vector<std::uint8_t> prologue = Prologue(m1.sid);
    NoiseHandshake noise(false, prologue, psk, ephemeral);
    std::vector<std::uint8_t> payload, n2;
    if (!noise.Read(m2.n1, payload) || !payload.empty())
        return Outcome::Failed;
    m3.sid = m1.sid;
    if (!noise.Write(Bytes(), n2) || !CopyExact(n2, m3.n2) || !noise.Split(keys))
        return Outcome::Failed;
    // Split is done: ya has served, and a later M2 finds nothing to test.
    Wipe(ya.data(), ya.size());
    taken = true;
    return Outcome::Taken;
}

}  // namespace secure
