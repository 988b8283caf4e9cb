// The thread that reads a standard input which is not a console, and the
// hand-over of what it read to the dialogue and the chat loop.
#include "WindowsInputReader.h"

#include <algorithm>

namespace platform {

bool InputReader::Start(HANDLE source)
{
    from = source;
    ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = ready ? CreateThread(nullptr, 0, Run, this, 0, nullptr) : nullptr;
    if (!thread) {
        std::lock_guard hold(lock);
        ended = true;
        if (ready)
            SetEvent(ready);
        return false;
    }
    CloseHandle(thread);
    return true;
}

int InputReader::Read(char* buffer, int size)
{
    if (size <= 0 || !ready)
        return 0;
    WaitForSingleObject(ready, INFINITE);
    std::lock_guard hold(lock);
    std::size_t count = std::min(held.size(), static_cast<std::size_t>(size));
    held.copy(buffer, count);
    held.erase(0, count);
    Taken();
    return static_cast<int>(count);
}

bool InputReader::Take(std::string& bytes)
{
    std::lock_guard hold(lock);
    if (held.empty())
        return !ended;
    if (bytes.empty())
        bytes.swap(held);
    else
        bytes += held;
    held.clear();
    Taken();
    return !ended;
}

void InputReader::Taken()
{
    if (held.empty() && !ended)
        ResetEvent(ready);
    room.notify_one();
}

DWORD WINAPI InputReader::Run(void* self)
{
    static_cast<InputReader*>(self)->ReadToTheEnd();
    return 0;
}

void InputReader::Want(bool more)
{
    {
        std::lock_guard hold(lock);
        if (wanted == more)
            return;
        wanted = more;
    }
    room.notify_one();
}

void InputReader::ReadToTheEnd()
{
    char chunk[4096];
    for (;;) {
        {
            // Waits without a timeout: Taken and Want wake it.
            std::unique_lock hold(lock);
            room.wait(hold, [this] { return wanted && held.size() < HELD_LIMIT; });
        }
        DWORD got = 0;
        // Whatever the failure (ERROR_BROKEN_PIPE, ERROR_HANDLE_EOF, a handle
        // that cannot be read at all), nothing more will come.
        bool read = ReadFile(from, chunk, sizeof chunk, &got, nullptr) && got > 0;
        std::lock_guard hold(lock);
        if (!read) {
            ended = true;
            SetEvent(ready);
            return;
        }
        held.append(chunk, got);
        SetEvent(ready);
    }
}

}  // namespace platform
