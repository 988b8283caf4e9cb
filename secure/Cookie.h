// The UDP host's return-routability cookies: a MAC under a key of its own
// over the time window, the sender's address and port, and the sid. Nothing
// is kept per sender; a cookie is valid in its 10-second window and the
// next.
#pragma once

#include <cstdint>

#include "Endpoint.h"
#include "Messages.h"
#include "Wiped.h"

namespace secure {

class CookieKey {
public:
    // Drawn from the random source; wiped when the host ends.
    CookieKey();
    explicit CookieKey(const Key& fixed) : key(fixed) {}

    Cookie Make(const Endpoint& sender, const Sid& sid, std::int64_t unixSeconds) const;
    bool Check(const Endpoint& sender, const Sid& sid, const Cookie& cookie,
               std::int64_t unixSeconds) const;

private:
    Cookie ForWindow(const Endpoint& sender, const Sid& sid, std::int64_t window) const;

    Key key;
};

}  // namespace secure
