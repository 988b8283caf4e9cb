#include "Console.h"

#include <iostream>

#include "ConsolePlatform.h"

namespace {

// The standard input's buffer, under std::cin. The loop asks it what it has
// read ahead (typed ahead during the dialogue, or several lines that came
// at once), which waits as typed input, without a system call.
class KeyboardBuffer : public std::streambuf {
public:
    std::streamsize Buffered() const { return egptr() - gptr(); }

protected:
    int_type underflow() override
    {
        if (gptr() == egptr()) {
            int got = platform::ReadInput(storage, sizeof storage);
            if (got <= 0)
                return traits_type::eof();
            setg(storage, storage, storage + got);
        }
        return traits_type::to_int_type(*gptr());
    }

private:
    char storage[4096];
};

KeyboardBuffer keyboard;

bool StreamHasBuffered()
{
    return keyboard.Buffered() > 0;
}

}  // namespace

void PrepareConsole()
{
    std::ios::sync_with_stdio(false);
    std::cin.rdbuf(&keyboard);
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
