#include "SecureUdpHost.h"

#include <ctime>

#include "Messages.h"
#include "SecureTexts.h"

using secure::HostNotice;

namespace {
std::size_t KindOf(secure::RefusedBecause reason)
{
    return static_cast<std::size_t>(reason);
}
}  // namespace

SecureUdpHost::SecureUdpHost(LoopEndpoint& endpoint, secure::Bytes prs)
    : SecureUdp(endpoint, prs, secure::CookieKey())
{
}

secure::Now SecureUdpHost::At(Clock::time_point now) const
{
    // The cookies' windows need a clock that a host started again shares.
    return secure::Now{now, static_cast<std::int64_t>(std::time(nullptr))};
}

void SecureUdpHost::Received(char* data, std::int32_t count, const sock::Address& from,
                             LazyNow& now, News& news)
{
    SumUp(now.Get(), news);
    secure::UdpHost::Output out;
    machine.Receive(ToEndpoint(from), AsBytes(data, count), At(now.Get()), out);
    Apply(out, now.Get(), news);
}

void SecureUdpHost::Expire(LazyNow& now, News& news)
{
    SumUp(now.Get(), news);
    secure::UdpHost::Output out;
    machine.Expire(At(now.Get()), out);
    Apply(out, now.Get(), news);
}

Deadline SecureUdpHost::Due() const
{
    return Sooner(machine.Deadline(), flood.Deadline());
}

NetStatus SecureUdpHost::Apply(secure::UdpHost::Output& out, Clock::time_point now, News& news)
{
    for (const HostNotice& notice : out.notices)
        Notice(notice, now, news);
    for (const std::vector<std::uint8_t>& plain : out.delivered)
        lines.Show(plain, news);
    NetStatus status = 0;
    for (const secure::OutgoingDatagram& d : out.send) {
        std::int32_t size = static_cast<std::int32_t>(d.bytes.size());
        NetStatus sent =
            endpoint.Send(reinterpret_cast<const char*>(d.bytes.data()), size, ToAddress(d.to));
        if (status == 0)
            status = sent;
    }
    return status;
}

void SecureUdpHost::Notice(const HostNotice& notice, Clock::time_point now, News& news)
{
    switch (notice.kind) {
        case HostNotice::Kind::Refused:
            // A counted failure always shows with its number: there are ten
            // at most in a run, and each tells that a guess was spent.
            if (notice.failedAttempt == 0 && !flood.Admit(KindOf(notice.reason), now))
                return;
            break;
        case HostNotice::Kind::AuthenticationFailed:
            if (!flood.Admit(DROPPED, now))
                return;
            break;
        default: break;
    }
    news.Notice(HostNoticeText(notice));
}

void SecureUdpHost::SumUp(Clock::time_point now, News& news)
{
    for (auto [kind, count] : flood.Expire(now)) {
        if (kind == DROPPED)
            news.Notice(DroppedText(count));
        else
            news.Notice(RefusedMoreText(count, static_cast<secure::RefusedBecause>(kind)));
    }
}
