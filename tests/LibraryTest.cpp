#include <gtest/gtest.h>

#include <gcrypt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "Library.h"
#include "SecretStore.h"
#include "Wiped.h"

namespace {

// What the standard output and error get while one lives, both into one
// temporary file.
class CapturedStreams {
public:
    CapturedStreams() : file(std::tmpfile()), savedOut(dup(1)), savedError(dup(2))
    {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(fileno(file), 1);
        dup2(fileno(file), 2);
    }
    ~CapturedStreams() { Restore(); }

    std::string Text()
    {
        Restore();
        std::rewind(file);
        std::string text;
        char chunk[512];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, got);
        return text;
    }

private:
    void Restore()
    {
        if (savedOut < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut, 1);
        dup2(savedError, 2);
        close(savedOut);
        close(savedError);
        savedOut = savedError = -1;
    }

    std::FILE* file;
    int savedOut;
    int savedError;
};

TEST(LibraryTest, WhatTheLibraryLogsReachesNeitherStandardStream)
{
    ASSERT_TRUE(secure::Start());
    CapturedStreams captured;
    // A debug line, and the pool's figures, which the library logs as a
    // note, as it does the Windows entropy gatherer's "diskperf -y".
    gcry_log_debug("a debug line %d\n", 1);
    gcry_control(GCRYCTL_DUMP_SECMEM_STATS);
    EXPECT_EQ(captured.Text(), "");
}

void SayStopped()
{
    (void)!write(2, "stopped\n", 8);
}

// Death tests: each case runs in a process of its own, which ends.
TEST(LibraryDeathTest, AnErrorTheLibraryCannotGoOnFromEndsThroughOursWithStatusOne)
{
    // The library's own end would be its "Fatal error" line and an abort.
    // Its secure memory cannot hold a megabyte, and gcry_xmalloc_secure
    // may not return empty-handed.
    EXPECT_EXIT(
        {
            secure::Start(SayStopped);
            gcry_xmalloc_secure(1 << 20);
        },
        testing::ExitedWithCode(1), "^stopped\n$");
    // Without a handler of the program's the end is the same, unsaid.
    EXPECT_EXIT(
        {
            secure::Start();
            gcry_xmalloc_secure(1 << 20);
        },
        testing::ExitedWithCode(1), "^$");
}

#ifdef __linux__
// Whether the mapping that holds address is left out of core dumps: its
// "dd" flag in /proc/self/smaps.
bool LeftOutOfDumps(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    std::string line;
    while (std::getline(smaps, line)) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 &&
            line.find(':') > line.find(' '))
            inside = start <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return (line + " ").find(" dd ") != std::string::npos;
    }
    return false;
}

// In a child process, which is then no longer dumpable: the test program
// itself stays dumpable.
TEST(LibraryDeathTest, OnceAskedTheSecretAndTheKeysAreLeftOutOfDumps)
{
    EXPECT_EXIT(
        {
            secure::Start();
            auto before = std::make_unique<secure::Key>();
            int failed = 0;
            if (LeftOutOfDumps(before->data()))
                failed |= 1;  // a plain run marks nothing
            secure::KeepSecretsOutOfDumps();
            if (prctl(PR_GET_DUMPABLE) != 0)
                failed |= 2;
            secure::SecretStore store;
            if (!store.Set("CORRECTHORSE") || !LeftOutOfDumps(store.View().data()))
                failed |= 4;  // the library's secure memory
            auto key = std::make_unique<secure::Key>();
            secure::Key copy(*key);
            if (!LeftOutOfDumps(key->data()) || !LeftOutOfDumps(copy.data()))
                failed |= 8;  // a key, on the heap and on the stack
            secure::SecretText text(4096);
            text.Append("typed");
            if (!LeftOutOfDumps(text.View().data()))
                failed |= 16;
            std::fprintf(stderr, "failed %d\n", failed);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^failed 0\n$");
}
#endif

}  // namespace
