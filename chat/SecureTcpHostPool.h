// The secure TCP host's silent connections: those that have sent no whole
// first frame yet. They hold no handshake place, so that strangers who
// open connections and send nothing, or a byte, cannot keep a client's M1
// from one; but each holds a socket, so the pool is bounded, and what one
// source holds (an IPv4 address, or an IPv6 /64) is capped. A newcomer
// over its source's cap, or into a full pool, costs the oldest connection
// of its own source, or of the source that holds the most: a client from
// an address of its own is never the one to go while strangers elsewhere
// hold more. The table of sources is bounded too; sources beyond it share
// its last entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Source.h"

class SilentPool {
public:
    using Id = std::uint32_t;

    // Well below the descriptors a host may open: a silent connection is
    // one, and the places, drains and the chat need only a few more.
    static constexpr std::size_t CAPACITY = 512;
    static constexpr std::size_t PER_SOURCE = 64;
    static constexpr std::size_t SOURCES = 128;

    explicit SilentPool(std::size_t capacity = CAPACITY, std::size_t perSource = PER_SOURCE,
                        std::size_t sources = SOURCES);

    // A new connection from `from`: the one to drop for it, if any (it is
    // out of the pool already).
    std::optional<Id> Admit(Id id, const sock::Source& from);
    // Its first frame came, or it closed; nothing for one not held.
    void Remove(Id id);
    // One to drop for want of descriptors: the oldest of the source that
    // holds the most.
    std::optional<Id> Evict();

    std::size_t Size() const { return ids.size(); }
    bool Holds(Id id) const { return ids.contains(id); }
    std::size_t Capacity() const { return capacity; }
    // What the entry of `from` holds: its own, or the shared one's.
    std::size_t HeldBy(const sock::Source& from) const;

private:
    struct Holder {
        sock::Source source;
        std::deque<Id> ids;  // oldest first
    };

    // The entry of `from`, made when the table has room; otherwise the
    // shared one, which is the table's last.
    std::size_t EntryOf(const sock::Source& from, bool make);
    std::optional<Id> DropOldest(std::size_t entry);

    std::size_t capacity;
    std::size_t perSource;
    std::size_t sources;
    // Each source's entry while it holds a connection, and the shared one.
    std::vector<Holder> holders;
    std::vector<bool> used;
    std::unordered_map<Id, std::size_t> ids;  // each held one's entry
};
