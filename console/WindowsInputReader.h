// The reader of a standard input that is not a console (a Windows pipe, the
// Unix pipe Wine hands over, a file, the null device), on a thread of its
// own.
//
// Nothing else works on every such handle: PeekNamedPipe fails on the Unix
// pipe that Wine hands a program started from a Linux shell, a file or the
// null device cannot be waited on, and a console-less _kbhit sees nothing.
// A blocking ReadFile works on all of them.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace platform {

class InputReader {
public:
    // Starts the thread that reads source to its end; false when it could
    // not be. The reader must outlive the thread, which may still be in
    // ReadFile when the process ends.
    bool Start(HANDLE source);

    // Set while bytes or the end of input wait to be taken.
    HANDLE Ready() const { return ready; }

    // Waits for bytes; 0 at the end of input.
    int Read(char* buffer, int size);

    // Appends what has come, without waiting. False once the end of input
    // has been handed over and nothing is left.
    bool Take(std::string& bytes);

    // While no more is wanted the thread reads no further: it waits, with
    // what it holds, until more is wanted again. Wanted from the start.
    void Want(bool wanted);

private:
    // The most held for the loop before the thread stops reading: a large
    // file waits in itself rather than in memory.
    static constexpr std::size_t HELD_LIMIT = 64 * 1024;

    static DWORD WINAPI Run(void* self);
    void ReadToTheEnd();

    // Under the lock.
    void Taken();

    std::mutex lock;
    std::condition_variable room;
    std::string held;
    bool ended = false;
    bool wanted = true;
    HANDLE from = nullptr;
    HANDLE ready = nullptr;
};

}  // namespace platform
