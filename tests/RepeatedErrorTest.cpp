#include <gtest/gtest.h>

#include <vector>

#include "NetStatus.h"
#include "RepeatedError.h"

namespace {

constexpr NetStatus NOT_CONNECTED = MakeStatus(WsaError::NotConnected, NetErrorKind::General);
constexpr NetStatus NOT_VALID = MakeStatus(WsaError::AddressNotAvailable, NetErrorKind::General);

TEST(RepeatedError, ShowsAFailureOnceUntilItChangesOrASendSucceeds)
{
    const struct {
        const char* what;
        std::vector<NetStatus> attempts;
        std::vector<bool> shown;
    } cases[] = {
        {"the same failure is shown once",
         {NOT_CONNECTED, NOT_CONNECTED, NOT_CONNECTED},
         {true, false, false}},
        {"a different failure shows",
         {NOT_CONNECTED, NOT_VALID, NOT_VALID, NOT_CONNECTED},
         {true, true, false, true}},
        {"after a success the next failure shows again",
         {NOT_CONNECTED, NOT_CONNECTED, 0, NOT_CONNECTED},
         {true, false, false, true}},
        {"successes show nothing", {0, 0}, {false, false}},
    };
    for (const auto& c : cases) {
        RepeatedError filter;
        std::vector<bool> shown;
        for (NetStatus status : c.attempts)
            shown.push_back(filter.Report(status));
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

}  // namespace
