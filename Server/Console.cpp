#include "Console.h"

#include <iostream>

#include "ConsolePlatform.h"

namespace {

// Lines the input stream has already read ahead count as waiting input.
bool StreamHasBuffered()
{
    return std::cin.rdbuf()->in_avail() > 0;
}

}  // namespace

void PrepareConsole()
{
    // The input stream then keeps its own buffer, which KeyWaiting can see.
    std::ios::sync_with_stdio(false);
    platform::Prepare();
}

void WaitForKeyPress()
{
    // The text of the Windows command interpreter's "pause".
    std::cout << "Press any key to continue . . . " << std::flush;
    if (StreamHasBuffered())
        std::cin.get();
    else
        platform::ReadOneKey();
    std::cout << std::endl;
}

bool KeyWaiting()
{
    return StreamHasBuffered() || platform::InputAvailable();
}

bool WaitForInput(sock::Handle socket, bool watchKeyboard, int timeoutMs)
{
    if (watchKeyboard && StreamHasBuffered())
        return true;
    return platform::WaitForInput(socket, watchKeyboard, timeoutMs);
}
