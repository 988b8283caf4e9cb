#include "ReplayWindow.h"

namespace secure {

bool ReplayWindow::Fresh(std::uint64_t counter) const
{
    if (!any || counter > newest)
        return true;
    std::uint64_t age = newest - counter;
    if (age == 0 || age > WINDOW)
        return false;
    return (seen & (std::uint64_t{1} << (age - 1))) == 0;
}

void ReplayWindow::Mark(std::uint64_t counter)
{
    if (!Fresh(counter))
        return;
    if (!any) {
        any = true;
        newest = counter;
        seen = 0;
        return;
    }
    if (counter > newest) {
        std::uint64_t shift = counter - newest;
        // The old newest becomes age shift, and what was behind it ages too.
        seen = shift > WINDOW ? 0 : ((seen << 1 | 1) << (shift - 1));
        newest = counter;
        return;
    }
    seen |= std::uint64_t{1} << (newest - counter - 1);
}

}  // namespace secure
