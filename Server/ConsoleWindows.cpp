// The console operations on Windows: a console, a pipe or a file.
#include <winsock2.h>
#include <windows.h>
#include <conio.h>

#include <cstdlib>
#include <iostream>

#include "Console.h"

namespace {

bool StreamHasBuffered()
{
    return std::cin.rdbuf()->in_avail() > 0;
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
                return true;  // the writer has gone: the read sees the end
            return available > 0;
        }
        default: return true;
    }
}

}  // namespace

void PrepareConsole()
{
    std::ios::sync_with_stdio(false);
}

void WaitForKeyPress()
{
    std::cout << std::flush;
    if (StreamHasBuffered())
        std::cin.get();
    else
        std::system("pause");
}

bool KeyWaiting()
{
    return StreamHasBuffered() || InputAvailable();
}

void WaitForInput(sock::Handle socket, bool watchKeyboard, int timeoutMs)
{
    if (watchKeyboard && KeyWaiting())
        return;
    if (socket == sock::INVALID_HANDLE) {
        Sleep(static_cast<DWORD>(timeoutMs));
        return;
    }
    // The keyboard cannot be waited on with the socket; it is looked at once
    // a pass, so the wait stays short.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    timeval limit{0, timeoutMs * 1000};
    if (select(0, &readable, nullptr, nullptr, &limit) == SOCKET_ERROR)
        Sleep(static_cast<DWORD>(timeoutMs));
}
