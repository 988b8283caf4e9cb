// A process left behind as Wine leaves them: main has written its report
// and ended its thread, while another thread blocks in read() for good.
// The CTest runner and the end-to-end harness both end such a process in
// a few seconds; the runner takes its verdict from the report.
#include <gtest/gtest.h>

#include <string>

#include "HostProcess.h"

using namespace harness;

namespace {

const std::string kRunner = CHAT_TEST_RUNNER;
const std::string kLeftBehind = CHAT_LEFT_BEHIND_PROGRAM;

TEST(LeftBehind, TheRunnerEndsItAndTakesTheReportsVerdict)
{
    struct Case {
        const char* mode;
        bool passes;
        const char* says;
    } cases[] = {
        {"pass", true, "the report holds 2 tests, 0 failures, 0 errors"},
        {"fail", false, "failed: Stand.Second"},
        {"silent", false, "the program wrote no report"},
    };
    for (const Case& c : cases) {
        HostProcess runner({kRunner, "--limit", "120", kLeftBehind, c.mode});
        std::optional<int> status = runner.WaitExit(Millis(120000));
        ASSERT_TRUE(status) << c.mode;
        EXPECT_EQ(*status == 0, c.passes) << c.mode << ": " << *status;
        EXPECT_NE(runner.Output().find("main thread had ended"), std::string::npos)
            << runner.Output();
        EXPECT_NE(runner.Output().find(c.says), std::string::npos) << runner.Output();
    }
}

TEST(LeftBehind, TheRunnerFailsACrashAfterAPassingReportAndAHang)
{
    HostProcess crashed({kRunner, "--limit", "120", kLeftBehind, "crash"});
    std::optional<int> status = crashed.WaitExit(Millis(120000));
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0) << crashed.Output();

    // A main thread that still runs is a hang, whatever it reported.
    HostProcess hung({kRunner, "--limit", "1", "/bin/sh", "-c", "exec sleep 600", "--"});
    status = hung.WaitExit(Millis(120000));
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(hung.Output().find("still running after 1s"), std::string::npos) << hung.Output();
}

TEST(LeftBehind, WaitExitEndsItButStillWaitsForAMainThatRuns)
{
    TemporaryFolder folder;
    HostProcess left({kLeftBehind, "pass", "--gtest_output=xml:" + folder.path + "/report.xml"});
    // Past a limit too short for the left-behind check, which it outlasts.
    EXPECT_EQ(left.WaitExit(Millis(100)), kStatusLost);
    EXPECT_NE(left.Output().find("[  PASSED  ]"), std::string::npos) << left.Output();

    HostProcess running({"/bin/cat"});
    EXPECT_FALSE(running.WaitExit(Millis(300)));
}

}  // namespace
