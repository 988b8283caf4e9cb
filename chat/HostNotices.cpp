#include "HostNotices.h"

#include <algorithm>

#include "SecureTexts.h"

using secure::HostNotice;
using secure::RefusedBecause;

namespace {
bool Coalesced(const HostNotice& notice)
{
    switch (notice.kind) {
        case HostNotice::Kind::Connected:
        case HostNotice::Kind::AuthenticationFailed: return true;
        case HostNotice::Kind::Refused: return notice.failedAttempt == 0;
        default: return false;
    }
}
}  // namespace

bool HostNotices::ToldSpent(const HostNotice& notice)
{
    if (notice.kind != HostNotice::Kind::Refused || notice.reason != RefusedBecause::SecretSpent)
        return false;
    if (std::find(spentTold.begin(), spentTold.end(), notice.who) != spentTold.end())
        return true;
    if (spentTold.size() == SPENT_TOLD)
        spentTold.pop_front();
    spentTold.push_back(notice.who);
    return false;
}

void HostNotices::Show(const HostNotice& notice, Clock::time_point now, Transport::News& news)
{
    SumUp(now, news);
    if (ToldSpent(notice))
        return;
    // Only a refusal's reason tells its kind apart.
    Kind kind{notice.kind,
              notice.kind == HostNotice::Kind::Refused ? notice.reason : RefusedBecause{}};
    if (Coalesced(notice) && !flood.Admit(kind, now))
        return;
    news.Notice(HostNoticeText(notice));
}

void HostNotices::SumUp(Clock::time_point now, Transport::News& news)
{
    for (const NoticeFlood<Kind>::Held& held : flood.Expire(now)) {
        switch (held.kind.kind) {
            case HostNotice::Kind::Connected: news.Notice(ConnectedSummary(held.count)); break;
            case HostNotice::Kind::AuthenticationFailed:
                news.Notice(DroppedText(held.count));
                break;
            default: news.Notice(RefusedMoreText(held.count, held.kind.reason)); break;
        }
    }
}
