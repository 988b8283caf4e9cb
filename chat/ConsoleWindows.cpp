// The console on Windows: a console, a pipe or a file.
#include <winsock2.h>
#include <windows.h>
#include <conio.h>
#include <io.h>

#include "ConsolePlatform.h"

namespace platform {

void Prepare()
{
}

int ReadInput(char* buffer, int size)
{
    // The run-time library's read turns the console's CR LF into LF.
    int got = _read(0, buffer, static_cast<unsigned>(size));
    return got < 0 ? 0 : got;
}

void ReadOneKey()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (GetFileType(input) == FILE_TYPE_CHAR) {
        _getch();
        return;
    }
    char key = 0;
    DWORD got = 0;
    ReadFile(input, &key, 1, &got, nullptr);
}

// _kbhit sees only a console; a pipe is asked how much it holds, and a
// file always has input until its end, which the read then reports.
bool InputAvailable()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    switch (GetFileType(input)) {
        case FILE_TYPE_CHAR: return _kbhit() != 0;
        case FILE_TYPE_PIPE: {
            DWORD available = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
                return GetLastError() == ERROR_BROKEN_PIPE;  // the read sees the end
            return available > 0;
        }
        default: return true;
    }
}

// A closed output shows when the host next writes to it.
bool WaitForInput(sock::Handle socket, bool watchKeyboard, int timeoutMs)
{
    if (watchKeyboard && InputAvailable())
        return true;
    if (socket == sock::INVALID_HANDLE) {
        Sleep(static_cast<DWORD>(timeoutMs));
        return true;
    }
    // The keyboard cannot be waited on with the socket; it is looked at once
    // a pass, so the wait stays short.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    timeval limit{0, timeoutMs * 1000};
    if (select(0, &readable, nullptr, nullptr, &limit) == SOCKET_ERROR)
        Sleep(static_cast<DWORD>(timeoutMs));
    return true;
}

}  // namespace platform
