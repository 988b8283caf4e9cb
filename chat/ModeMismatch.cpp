#include "ModeMismatch.h"

#include <vector>

#include "Messages.h"

bool LooksLikeSecureHello(std::string_view datagram)
{
    const bool size =
        datagram.size() == secure::UDP_M1_SIZE || datagram.size() == secure::UDP_M1_COOKIE_SIZE;
    if (!size || static_cast<std::uint8_t>(datagram[0]) !=
                     static_cast<std::uint8_t>(secure::DatagramKind::M1))
        return false;
    const std::size_t nul = datagram.find('\0');
    return nul != datagram.size() - 1;
}

std::string_view SecureRefusal()
{
    static const std::string refusal = [] {
        std::vector<std::uint8_t> frame;
        secure::AppendRefusalFrame(secure::Refusal::NotTaken, frame);
        return std::string(frame.begin(), frame.end());
    }();
    return refusal;
}

RefusalMatch MatchRefusal(std::string_view first)
{
    const std::string_view refusal = SecureRefusal();
    if (first.size() > refusal.size() || refusal.substr(0, first.size()) != first)
        return RefusalMatch::Not;
    return first.size() == refusal.size() ? RefusalMatch::Whole : RefusalMatch::Partly;
}
