#include "Cookie.h"

#include <algorithm>

namespace secure {

namespace {
constexpr std::int64_t WINDOW_SECONDS = 10;

// A comparison whose time does not tell how many bytes agree.
bool SameCookie(const Cookie& a, const Cookie& b)
{
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}
}  // namespace

CookieKey::CookieKey()
{
    RandomBytes(key.span());
}

Cookie CookieKey::ForWindow(const Endpoint& sender, const Sid& sid, std::int64_t window) const
{
    std::uint8_t w[8];
    for (int i = 0; i < 8; ++i)
        w[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(window) >> (56 - 8 * i));
    const std::uint8_t port[2] = {static_cast<std::uint8_t>(sender.port >> 8),
                                  static_cast<std::uint8_t>(sender.port)};
    Hash mac;
    Cookie cookie{};
    if (HmacSha512(mac, key.span(), {Bytes(w, sizeof w), sender.Address(), Bytes(port, 2), sid}))
        std::copy_n(mac.data(), cookie.size(), cookie.begin());
    else
        RandomBytes(cookie);  // matches nothing a sender could have
    return cookie;
}

Cookie CookieKey::Make(const Endpoint& sender, const Sid& sid, std::int64_t unixSeconds) const
{
    return ForWindow(sender, sid, unixSeconds / WINDOW_SECONDS);
}

bool CookieKey::Check(const Endpoint& sender, const Sid& sid, const Cookie& cookie,
                      std::int64_t unixSeconds) const
{
    std::int64_t window = unixSeconds / WINDOW_SECONDS;
    bool current = SameCookie(cookie, ForWindow(sender, sid, window));
    bool previous = SameCookie(cookie, ForWindow(sender, sid, window - 1));
    return current || previous;
}

}  // namespace secure
