/*
 * Keeps the waiting connections in two views that must agree: ids maps each id to its entry, and
 * that entry's deque lists the id in order of arrival. Admit makes room before it adds, so the
 * pool stays within capacity, and each removal ends in Remove, which updates both views and frees
 * a source's entry once empty. Entries below index sources belong to one source each; the one at
 * that index is shared.
 */
#include "SecureTcpHostPool.h"

#include <algorithm>

// Each limit is at least 1, so a full pool or source has something to drop; holders and used are
// sized from the clamped member, not the parameter.
SilentPool::SilentPool(std::size_t capacity, std::size_t perSource, std::size_t sources)
    : capacity(std::max<std::size_t>(capacity, 1)),
      perSource(std::max<std::size_t>(perSource, 1)),
      sources(std::max<std::size_t>(sources, 1)),
      holders(this->sources + 1),
      used(this->sources + 1, false)
{
}

std::size_t SilentPool::EntryOf(const sock::Source& from, bool make)
{
    std::size_t free = sources;
    for (std::size_t entry = 0; entry < sources; ++entry) {
        if (used[entry] && holders[entry].source == from)
            return entry;
        if (!used[entry] && free == sources)
            free = entry;
    }
    if (make && free != sources) {
        used[free] = true;
        holders[free].source = from;
    }
    return free;  // the shared entry when the table is full
}

std::size_t SilentPool::HeldBy(const sock::Source& from) const
{
    for (std::size_t entry = 0; entry < sources; ++entry)
        if (used[entry] && holders[entry].source == from)
            return holders[entry].ids.size();
    // With no free entry left, an unknown source is counted under the shared entry, whose total
    // covers others too.
    bool room = std::find(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(sources),
                          false) != used.begin() + static_cast<std::ptrdiff_t>(sources);
    return room ? 0 : holders[sources].ids.size();
}

std::optional<SilentPool::Id> SilentPool::DropOldest(std::size_t entry)
{
    Holder& holder = holders[entry];
    if (holder.ids.empty())
        return std::nullopt;
    Id oldest = holder.ids.front();
    Remove(oldest);
    return oldest;
}

std::optional<SilentPool::Id> SilentPool::Admit(Id id, const sock::Source& from)
{
    std::size_t entry = EntryOf(from, true);
    // The shared entry holds many sources, so only the pool's bound is its.
    std::optional<Id> dropped;
    // With perSource 64, a source's 65th connection costs its own oldest, even in a full pool,
    // where that one drop makes the room as well.
    if (entry != sources && holders[entry].ids.size() >= perSource)
        dropped = DropOldest(entry);
    else if (ids.size() >= capacity)
        dropped = Evict();
    // The drop may have freed the entry just found: find it again.
    entry = EntryOf(from, true);
    holders[entry].ids.push_back(id);
    used[entry] = true;
    holders[entry].source = entry == sources ? sock::Source{} : from;
    ids[id] = entry;
    return dropped;
}

void SilentPool::Remove(Id id)
{
    auto it = ids.find(id);
    if (it == ids.end())
        return;
    std::size_t entry = it->second;
    ids.erase(it);
    std::deque<Id>& held = holders[entry].ids;
    held.erase(std::find(held.begin(), held.end(), id));
    if (held.empty() && entry != sources)
        used[entry] = false;
}

std::optional<SilentPool::Id> SilentPool::Evict()
{
    // The search starts from the shared entry and compares strictly, so a tie goes to it, then to
    // the lowest index. Unused entries are empty and cannot win.
    std::size_t most = sources;
    for (std::size_t entry = 0; entry <= sources; ++entry)
        if (holders[entry].ids.size() > holders[most].ids.size())
            most = entry;
    return DropOldest(most);
}
