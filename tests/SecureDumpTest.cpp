// A secure program killed with SIGQUIT leaves no core file, where a plain
// one leaves one: it is not dumpable. On Linux, where the kernel writes
// the core in the program's folder as this machine's core_pattern asks.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "Loopback.h"

namespace {

using harness::FreePort;
using harness::HostCommand;
using harness::HostProcess;
using harness::StartupWait;
using harness::TemporaryFolder;

std::string FirstLine(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// What the host left in its folder once SIGQUIT ended it: the core
// file's bytes, or nothing when it left none. The core file's limit is
// raised as far as the hard limit allows, in the host's shell alone.
std::optional<std::string> CoreLeft(const std::vector<std::string>& options)
{
    TemporaryFolder folder;
    std::uint16_t port = FreePort();
    std::vector<std::string> words = {
        "/bin/sh", "-c", "cd \"$0\" && ulimit -S -c \"$(ulimit -H -c)\" && exec \"$@\"",
        folder.path};
    for (const std::string& word : HostCommand())
        words.push_back(word);
    words.insert(words.end(), {"--tcp", "--port", std::to_string(port)});
    words.insert(words.end(), options.begin(), options.end());
    HostProcess host(words);
    EXPECT_TRUE(host.WaitFor("Server port is: " + std::to_string(port) + "\n", StartupWait()))
        << host.Output();
    kill(host.Pid(), SIGQUIT);
    EXPECT_EQ(host.WaitExit(StartupWait()), 128 + SIGQUIT);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        std::ifstream file(entry.path(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    }
    return std::nullopt;
}

TEST(SecureDump, AHostKilledWithSigquitLeavesNoCore)
{
    if (harness::RunsUnderWine())
        GTEST_SKIP() << "a Windows program's dumps are Windows Error Reporting's, not a core file";
    if (harness::RunsUnderChecker())
        GTEST_SKIP() << "Valgrind writes a core of its own (vgcore), whatever the program asks";
    std::string pattern = FirstLine("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern.front() == '|' || pattern.find('/') != std::string::npos)
        GTEST_SKIP() << "core_pattern is '" << pattern
                     << "': the core would not come into the host's folder, where the test "
                        "looks for it";
    // The same host in plain mode shows that this machine writes cores here.
    if (!CoreLeft({}))
        GTEST_SKIP() << "a plain host leaves no core either (core_pattern '" << pattern
                     << "', the hard limit of ulimit -c, or a sanitizer that turns them off)";
    const char* secret = "dump-me-not 4711";
    setenv("CHAT_SECRET", secret, 1);
    std::optional<std::string> core = CoreLeft({"--secure"});
    unsetenv("CHAT_SECRET");
    if (core) {
        // Only fs.suid_dumpable=2 dumps a process that is not dumpable, and
        // then the secret's pages stay out.
        EXPECT_EQ(FirstLine("/proc/sys/fs/suid_dumpable"), "2") << "a secure host left a core";
        EXPECT_EQ(core->find("DUMPMENOT4711"), std::string::npos);
        EXPECT_EQ(core->find(secret), std::string::npos);
    }
}

}  // namespace
