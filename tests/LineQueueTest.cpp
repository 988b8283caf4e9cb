#include <gtest/gtest.h>

#include <string>

#include "LineQueue.h"

namespace {

std::string Front(const LineQueue& queue)
{
    return std::string(queue.Data(), static_cast<std::size_t>(queue.Size()));
}

TEST(LineQueue, SendsLinesInOrderEachWithItsNul)
{
    LineQueue queue;
    ASSERT_TRUE(queue.Push("hi", 2));
    ASSERT_TRUE(queue.Push("", 0));
    ASSERT_TRUE(queue.Push("there", 5));
    EXPECT_EQ(Front(queue), std::string("hi", 3));
    queue.Sent(3);
    EXPECT_EQ(Front(queue), std::string("\0", 1));
    queue.Sent(1);
    EXPECT_EQ(Front(queue), std::string("there", 6));
    queue.Sent(6);
    EXPECT_TRUE(queue.Empty());
}

TEST(LineQueue, PartlySentLineResumesWhereItStopped)
{
    LineQueue queue;
    queue.Push("abcdef", 6);
    queue.Push("next", 4);
    queue.Sent(0);  // a failed send
    EXPECT_EQ(Front(queue), std::string("abcdef", 7));
    queue.Sent(4);
    EXPECT_EQ(Front(queue), std::string("ef", 3));
    queue.Sent(3);
    EXPECT_EQ(Front(queue), std::string("next", 5));
}

TEST(LineQueue, MessageIsAtMost256Bytes)
{
    LineQueue queue;
    std::string longLine(300, 'x');
    queue.Push(longLine.data(), longLine.size());
    EXPECT_EQ(queue.Size(), 256);
    EXPECT_EQ(Front(queue), std::string(255, 'x') + '\0');
}

TEST(LineQueue, RefusesLinesPastItsBound)
{
    LineQueue queue;
    for (std::size_t i = 0; i < LineQueue::MAX_LINES; ++i)
        ASSERT_TRUE(queue.Push("x", 1));
    EXPECT_FALSE(queue.Push("one too many", 12));
    EXPECT_EQ(queue.Lines(), LineQueue::MAX_LINES);
    queue.Sent(2);
    EXPECT_TRUE(queue.Push("fits again", 10));
}

}  // namespace
