#include "Chats.h"

namespace harness {

::testing::AssertionResult TcpHost::Join(TcpPeer& client, const std::string& greeting)
{
    if (!client.Connect(port, ReplyWait()))
        return ::testing::AssertionFailure() << "no connection to the host";
    if (!client.Send(Nul(greeting)))
        return ::testing::AssertionFailure() << "the greeting did not go";
    if (!host.WaitFor(greeting + "\n", ReplyWait()))
        return ::testing::AssertionFailure() << "host output:\n" << host.Output();
    return ::testing::AssertionSuccess();
}

}  // namespace harness
