// The secure TCP host's pool of silent connections: what one source may
// hold, what goes when the pool is full, and the bounded table of sources.
#include <gtest/gtest.h>

#include <optional>

#include "SecureTcpHostPool.h"

namespace {

using Id = SilentPool::Id;

// 10.0.0.x as a source.
sock::Source From(std::uint8_t last)
{
    sock::Source source;
    source.bits = {10, 0, 0, last};
    return source;
}

TEST(SilentPool, ASourceOverItsCapLosesItsOwnOldestAndNoOneElses)
{
    SilentPool pool(100, 3, 8);
    EXPECT_FALSE(pool.Admit(1, From(9)));  // the client, alone on its address
    for (Id id = 10; id < 13; ++id)
        EXPECT_FALSE(pool.Admit(id, From(2)));
    EXPECT_EQ(pool.HeldBy(From(2)), 3u);
    // Each newcomer over the cap costs its own source's oldest.
    for (Id id = 13; id < 20; ++id)
        EXPECT_EQ(pool.Admit(id, From(2)), std::optional<Id>(id - 3));
    EXPECT_EQ(pool.HeldBy(From(2)), 3u);
    EXPECT_TRUE(pool.Holds(1));
    EXPECT_EQ(pool.Size(), 4u);
}

TEST(SilentPool, AFullPoolLosesTheOldestOfTheSourceThatHoldsTheMost)
{
    SilentPool pool(6, 4, 8);
    pool.Admit(1, From(1));
    pool.Admit(2, From(2));
    pool.Admit(3, From(2));
    pool.Admit(4, From(3));
    pool.Admit(5, From(3));
    pool.Admit(6, From(3));
    // Full: a newcomer from anywhere costs source 3's oldest.
    EXPECT_EQ(pool.Admit(7, From(4)), std::optional<Id>(4));
    EXPECT_EQ(pool.Admit(8, From(4)), std::optional<Id>(2));  // 2 and 3 held two each
    EXPECT_EQ(pool.Size(), 6u);
    // For want of descriptors, the same rule.
    EXPECT_EQ(pool.Evict(), std::optional<Id>(5));
    EXPECT_EQ(pool.Size(), 5u);
}

TEST(SilentPool, ARemovedConnectionFreesItsRoomAndItsSourcesEntry)
{
    SilentPool pool(4, 2, 1);
    pool.Admit(1, From(1));
    pool.Admit(2, From(1));
    pool.Remove(1);
    pool.Remove(1);  // once is enough
    pool.Remove(99);
    EXPECT_FALSE(pool.Holds(1));
    EXPECT_EQ(pool.HeldBy(From(1)), 1u);
    pool.Remove(2);
    EXPECT_EQ(pool.Size(), 0u);
    EXPECT_FALSE(pool.Evict());
    // The one entry is free again for another source.
    EXPECT_FALSE(pool.Admit(3, From(2)));
    EXPECT_FALSE(pool.Admit(4, From(2)));
    EXPECT_EQ(pool.Admit(5, From(2)), std::optional<Id>(3));
}

// Sources past the table's bound share one entry, which only the pool's
// bound limits: they cannot grow the table, and none of them is capped
// as if it were one source.
TEST(SilentPool, SourcesBeyondTheTableShareItsLastEntry)
{
    SilentPool pool(10, 2, 2);
    pool.Admit(1, From(1));
    pool.Admit(2, From(2));
    for (Id id = 3; id < 8; ++id)
        EXPECT_FALSE(pool.Admit(id, From(static_cast<std::uint8_t>(id))));
    EXPECT_EQ(pool.HeldBy(From(50)), 5u);
    EXPECT_EQ(pool.HeldBy(From(1)), 1u);
    // Full, the shared entry holds the most and loses its oldest.
    for (Id id = 8; id < 11; ++id)
        pool.Admit(id, From(static_cast<std::uint8_t>(id)));
    EXPECT_EQ(pool.Admit(11, From(11)), std::optional<Id>(3));
    EXPECT_EQ(pool.Size(), 10u);
    EXPECT_TRUE(pool.Holds(1) && pool.Holds(2));
}

}  // namespace
