/*
 * Feeds each datagram to the host's state machine with its sender's address, and carries out what
 * comes back. Received and Expire take the same steps: show the summaries due, run the machine on
 * a fresh Output, then Apply. Unlike the client's, this Apply sets no verdict, and each datagram
 * carries its own destination.
 */
#include "SecureUdpHost.h"

#include <ctime>

#include "Messages.h"
#include "SecureTexts.h"

using secure::HostNotice;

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
    // What a flood held goes before anything newer.
    notices.SumUp(now.Get(), news);
    secure::UdpHost::Output out;
    machine.Receive(ToEndpoint(from), AsBytes(data, count), At(now.Get()), out);
    Apply(out, now.Get(), news);
}

void SecureUdpHost::Expire(LazyNow& now, News& news)
{
    notices.SumUp(now.Get(), news);
    secure::UdpHost::Output out;
    machine.Expire(At(now.Get()), out);
    Apply(out, now.Get(), news);
}

// The summaries need a wake of their own: without it a held count would wait for the next datagram
// or the machine's deadline.
Deadline SecureUdpHost::Due() const
{
    return Sooner(machine.Deadline(), notices.Due());
}

NetStatus SecureUdpHost::Apply(secure::UdpHost::Output& out, Clock::time_point now, News& news)
{
    for (const HostNotice& notice : out.notices)
        notices.Show(notice, now, news);
    for (const std::vector<std::uint8_t>& plain : out.delivered)
        lines.Show(plain, news);
    // Each datagram is tried even after a failure, and the first nonzero status is returned;
    // Received and Expire ignore it, while SecureUdp::Send passes it on.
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
