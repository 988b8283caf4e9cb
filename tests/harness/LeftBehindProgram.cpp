// A stand-in for a test program that Wine leaves behind as it exits: main
// writes a GoogleTest report and ends its own thread, while another thread
// stays blocked in read() on a pipe whose two ends the process holds, as
// Wine's thread does when it waits for a server that has gone. The process
// is then a zombie leader with a live thread, and never ends by itself.
//
//   left_behind_program pass|fail|silent|crash --gtest_output=xml:PATH
//
// fail writes a report with a failed test, silent writes none, and crash
// writes a passing one and then aborts instead of ending its thread.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int wakeUp[2];

void* WaitForever(void*)
{
    char byte;
    (void)!read(wakeUp[0], &byte, 1);
    return nullptr;
}

bool WriteReport(const std::string& path, bool passed)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    std::fprintf(file,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<testsuites tests=\"2\" failures=\"%d\" disabled=\"0\" errors=\"0\" "
                 "name=\"AllTests\">\n"
                 "  <testsuite name=\"Stand\" tests=\"2\" failures=\"%d\" errors=\"0\">\n"
                 "    <testcase name=\"First\" status=\"run\" classname=\"Stand\">\n"
                 "    </testcase>\n"
                 "    <testcase name=\"Second\" status=\"run\" classname=\"Stand\">\n",
                 passed ? 0 : 1, passed ? 0 : 1);
    if (!passed)
        std::fprintf(file, "      <failure message=\"made to fail\" type=\"\"></failure>\n");
    std::fprintf(file, "    </testcase>\n  </testsuite>\n</testsuites>\n");
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char prefix[] = "--gtest_output=xml:";
    std::string mode = argc > 1 ? argv[1] : "";
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) == 0)
            path = argv[i] + sizeof prefix - 1;
    }
    bool passed = mode != "fail";
    if (path.empty() || (mode != "silent" && !WriteReport(path, passed)))
        return 2;
    std::printf("[  %s  ] 2 tests.\n", passed ? "PASSED" : "FAILED");
    std::fflush(stdout);
    if (mode == "crash")
        std::abort();

    pthread_t waiter;
    if (pipe(wakeUp) != 0 || pthread_create(&waiter, nullptr, WaitForever, nullptr) != 0)
        return 2;
    pthread_exit(nullptr);
}
