/*
 * Drives the client's state machine from the loop: Begin, Received and Expire each give it the
 * time and an empty Output, then Apply carries out what it put there. A typed message reaches
 * Apply too, through SecureUdp::Send and Seal. Two timers run beside the machine's own, the
 * notices' and the keep-alive's, so Due reports the soonest of the three and Expire serves them
 * all.
 */
#include "SecureUdpClient.h"

#include "Messages.h"
#include "SecureTexts.h"

using secure::ClientNotice;

SecureUdpClient::SecureUdpClient(LoopEndpoint& endpoint, secure::Bytes prs)
    : SecureUdp(endpoint, prs)
{
}

void SecureUdpClient::Begin(LazyNow& now, News& news)
{
    secure::UdpClient::Output out;
    machine.Begin(now.Get(), out);
    Apply(out, now.Get(), news);
}

void SecureUdpClient::Received(char* data, std::int32_t count, const sock::Address& from,
                               LazyNow& now, News& news)
{
    if (!(from == endpoint.Remote()))
        return;  // only the host speaks to us
    // Held counts that are due show before this datagram's own notices, so the lines stay in
    // order.
    SumUp(now.Get(), news);
    secure::UdpClient::Output out;
    machine.Receive(AsBytes(data, count), now.Get(), out);
    Apply(out, now.Get(), news);
}

void SecureUdpClient::Expire(LazyNow& now, News& news)
{
    SumUp(now.Get(), news);
    secure::UdpClient::Output out;
    machine.Expire(now.Get(), out);
    // The keep-alive joins the same Output, so Apply sends it and notes the time as for any other
    // datagram.
    if (machine.Ready() && keepalive.IsDue(now.Get()))
        machine.KeepAlive(out);
    Apply(out, now.Get(), news);
}

Deadline SecureUdpClient::Due() const
{
    // Matches the Ready test in Expire: a keep-alive time reported earlier would wake the loop for
    // work that Expire then skips.
    const Deadline idle = machine.Ready() ? keepalive.Due() : std::nullopt;
    return Sooner(Sooner(machine.Deadline(), notices.Deadline()), idle);
}

NetStatus SecureUdpClient::Apply(secure::UdpClient::Output& out, Clock::time_point now, News& news)
{
    for (ClientNotice notice : out.notices) {
        // A datagram from the host's address may be anyone's: what one
        // brings about coalesces; waiting and the chat's start come once.
        bool coalesced = notice != ClientNotice::Waiting && notice != ClientNotice::SecureChat;
        // A notice that is not admitted shows no line of its own; SumUp reports the held ones
        // later as a count.
        if (coalesced && !notices.Admit(notice, now))
            continue;
        news.Notice(ClientNoticeText(notice, endpoint.Remote()));
    }
    if (out.sideFailed)
        news.Notice(SideFailureText(*out.sideFailed));
    if (out.noSuchChatMore > 0)
        news.Notice(NoSuchChatMoreText(out.noSuchChatMore));
    for (const std::vector<std::uint8_t>& plain : out.delivered)
        lines.Show(plain, news);
    // A failure returns before the send loop, so datagrams in the same Output do not go out.
    if (out.failed) {
        // The handshake's failure: nothing typed went, as said before why.
        if (std::size_t unsent = news.Unsent())
            news.Notice(NotSentText(unsent));
        news.Error(ClientFailureText(*out.failed));
        news.verdict = Verdict::Fail;
        return 0;
    }
    // One failed send does not stop the rest, and the first failure is kept: statuses 0, 5, 7
    // return 5.
    NetStatus status = 0;
    if (!out.send.empty())
        keepalive.Sent(now);
    for (const std::vector<std::uint8_t>& d : out.send) {
        std::int32_t size = static_cast<std::int32_t>(d.size());
        NetStatus sent =
            endpoint.Send(reinterpret_cast<const char*>(d.data()), size, endpoint.Remote());
        if (status == 0)
            status = sent;
    }
    return status;
}

void SecureUdpClient::Ending(News& news)
{
    if (std::size_t lines = machine.Unacknowledged())
        news.Notice(UnacknowledgedText(lines));
}

void SecureUdpClient::SumUp(Clock::time_point now, News& news)
{
    // Failed authentication has a counted sentence of its own; other kinds wrap their single
    // notice's text in MoreSummary.
    for (const NoticeFlood<ClientNotice>::Held& held : notices.Expire(now))
        news.Notice(held.kind == ClientNotice::AuthenticationFailed
                        ? DroppedText(held.count)
                        : MoreSummary(held.count, ClientNoticeText(held.kind, endpoint.Remote())));
}
