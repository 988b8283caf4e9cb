#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LineQueue.h"

namespace {

// How many messages are queued: a copy of the queue sent to its end.
std::size_t MessagesIn(LineQueue queue)
{
    std::size_t count = 0;
    for (; !queue.Empty() && count <= 2 * LineQueue::MAX_MESSAGES; ++count)
        queue.Sent(queue.Size());
    return count;
}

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
    queue.Sent(2);
    queue.Unsent();
    EXPECT_EQ(Front(queue), std::string("next", 5)) << "a new peer gets the message whole";
}

// Takes every message out of the queue, each sent whole.
std::vector<std::string> Drain(LineQueue& queue)
{
    std::vector<std::string> sent;
    while (!queue.Empty()) {
        sent.push_back(Front(queue));
        queue.Sent(queue.Size());
    }
    return sent;
}

TEST(LineQueue, LongLineGoesOutAsSeveralMessages)
{
    LineQueue queue;
    std::string line(300, 'x');
    ASSERT_TRUE(queue.Push(line.data(), line.size()));
    EXPECT_EQ(Drain(queue), std::vector<std::string>(
                                {std::string(255, 'x') + '\0', std::string(45, 'x') + '\0'}));

    line = std::string(255, 'y');
    ASSERT_TRUE(queue.Push(line.data(), line.size()));
    EXPECT_EQ(Drain(queue), std::vector<std::string>({line + '\0'}));
}

TEST(LineQueue, LongLineIsCutBetweenCharacters)
{
    const std::string eAcute = "\xc3\xa9";
    std::string line;
    for (int i = 0; i < 150; ++i)
        line += eAcute;
    LineQueue queue;
    ASSERT_TRUE(queue.Push(line.data(), line.size()));
    std::string joined;
    std::vector<std::string> sent = Drain(queue);
    ASSERT_EQ(sent.size(), 2u);
    for (const std::string& message : sent) {
        ASSERT_LE(message.size(), 256u);
        ASSERT_EQ(message.back(), '\0');
        std::string text = message.substr(0, message.size() - 1);
        // Whole characters only: an even count of bytes, each pair the character.
        ASSERT_EQ(text.size() % 2, 0u);
        for (std::size_t at = 0; at < text.size(); at += 2)
            ASSERT_EQ(text.substr(at, 2), eAcute) << at;
        joined += text;
    }
    EXPECT_EQ(sent[0].size(), 255u);  // 127 characters, one byte short of full
    EXPECT_EQ(joined, line);
}

TEST(LineQueue, RefusesMessagesPastItsBound)
{
    LineQueue queue;
    for (std::size_t i = 0; i < LineQueue::MAX_MESSAGES; ++i)
        ASSERT_TRUE(queue.Push("x", 1));
    EXPECT_TRUE(queue.Full());
    EXPECT_FALSE(queue.Push("one too many", 12));
    EXPECT_EQ(MessagesIn(queue), LineQueue::MAX_MESSAGES);
    queue.Sent(2);
    EXPECT_FALSE(queue.Full());
    EXPECT_TRUE(queue.Push("fits again", 10));
}

TEST(LineQueue, CountsLinesNotMessages)
{
    LineQueue queue;
    std::string threeMessages(600, 'x');
    queue.Push(threeMessages.data(), threeMessages.size());
    queue.Push("short", 5);
    EXPECT_EQ(MessagesIn(queue), 4u);
    EXPECT_EQ(queue.Lines(), 2u);
    queue.Sent(queue.Size());
    queue.Sent(queue.Size());
    EXPECT_EQ(queue.Lines(), 2u) << "the long line is not gone until its last piece is";
    queue.Sent(queue.Size());
    EXPECT_EQ(queue.Lines(), 1u);
    queue.Sent(queue.Size());
    EXPECT_EQ(queue.Lines(), 0u);
}

TEST(LineQueue, ALineLongerThanTheQueueGoesInAloneOnceItIsEmpty)
{
    LineQueue queue;
    std::string huge((LineQueue::MAX_MESSAGES + 10) * 255, 'h');
    queue.Push("first", 5);
    EXPECT_FALSE(queue.Push(huge.data(), huge.size()));
    queue.Sent(queue.Size());
    ASSERT_TRUE(queue.Push(huge.data(), huge.size()));
    EXPECT_EQ(MessagesIn(queue), LineQueue::MAX_MESSAGES + 10);
    EXPECT_TRUE(queue.Full());
    EXPECT_FALSE(queue.Push("next", 4));
    std::size_t bytes = 0;
    while (!queue.Empty()) {
        bytes += static_cast<std::size_t>(queue.Size()) - 1;
        queue.Sent(queue.Size());
    }
    EXPECT_EQ(bytes, huge.size());
    EXPECT_TRUE(queue.Push("next", 4));
}

TEST(LineQueue, LineThatDoesNotFitWholeIsRefusedWhole)
{
    LineQueue queue;
    for (std::size_t i = 0; i + 1 < LineQueue::MAX_MESSAGES; ++i)
        ASSERT_TRUE(queue.Push("x", 1));
    std::string twoMessages(300, 'z');
    EXPECT_FALSE(queue.Push(twoMessages.data(), twoMessages.size()));
    EXPECT_EQ(MessagesIn(queue), LineQueue::MAX_MESSAGES - 1);
    std::string oneMessage(255, 'z');
    EXPECT_TRUE(queue.Push(oneMessage.data(), oneMessage.size()));
    EXPECT_EQ(MessagesIn(queue), LineQueue::MAX_MESSAGES);
}

}  // namespace
