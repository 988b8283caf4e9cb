#include "Console.h"

#include <iostream>

#include "ConsolePlatform.h"

namespace {

// The standard input's buffer, under std::cin, for the dialogue. What it
// has read ahead (typed ahead during the dialogue, or several lines that
// came at once) is handed to the chat as typed input when it starts.
class KeyboardBuffer : public std::streambuf {
public:
    std::string TakeBuffered()
    {
        std::string rest(gptr(), egptr());
        setg(storage, storage, storage);
        return rest;
    }
    bool HasBuffered() const { return gptr() != egptr(); }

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
    if (keyboard.HasBuffered())
        std::cin.get();
    else
        platform::ReadOneKey();
    std::cout << std::endl;
}

Console::Console()
{
    std::cout.flush();
    // An input that ended during the dialogue has nothing more to give.
    if (std::cin.eof())
        inputOpen = false;
    // Lines read ahead during the dialogue; a terminal read them whole
    // and has echoed them already.
    splitter.Feed(keyboard.TakeBuffered(), waiting);
    if (!inputOpen) {
        splitter.Finish(waiting);
    } else if (platform::InputIsTerminal()) {
        editing = true;
        platform::BeginKeys();
        editor.SetColumns(platform::TerminalColumns());
    }
}

Console::~Console()
{
    if (editing)
        platform::EndKeys();
}

bool Console::Write(std::string_view text)
{
    if (text.empty() || !outputOpen)
        return outputOpen;
    outputOpen = platform::WriteOutput(text);
    return outputOpen;
}

bool Console::Show(const std::vector<std::string>& texts)
{
    if (texts.empty())
        return outputOpen;
    screen.clear();
    if (editing) {
        std::string joined;
        for (const std::string& text : texts) {
            if (!joined.empty())
                joined += '\n';
            joined += text;
        }
        editor.SetColumns(platform::TerminalColumns());
        editor.ShowAbove(joined, screen);
    } else {
        for (const std::string& text : texts) {
            screen += text;
            screen += '\n';
        }
    }
    return Write(screen);
}

bool Console::Show(std::string_view text)
{
    return Show(std::vector<std::string>{std::string(text)});
}

void Console::Refresh()
{
    if (!editing || !platform::Resumed())
        return;
    screen.clear();
    editor.DrawAgain(screen);
    Write(screen);
}

void Console::Keys(const std::vector<Key>& typed, std::vector<std::string>& lines)
{
    screen.clear();
    for (const Key& key : typed) {
        if (!editor.Press(key, screen, lines)) {
            inputOpen = false;
            break;
        }
    }
    Write(screen);
}

void Console::TakeInput(bool ready, std::vector<std::string>& lines)
{
    for (std::string& line : waiting)
        lines.push_back(std::move(line));
    waiting.clear();
    // The platform's read does not wait only when the wait saw input.
    if (!inputOpen || !ready)
        return;
    bytes.clear();
    keys.clear();
    bool open = platform::TakeInput(bytes, keys);
    if (editing) {
        // A terminal in key mode gives bytes on POSIX, keys on Windows.
        terminalKeys.Feed(bytes.data(), bytes.size(), keys);
        editor.SetColumns(platform::TerminalColumns());
        Keys(keys, lines);
    } else {
        splitter.Feed(bytes, lines);
    }
    if (!open) {
        inputOpen = false;
        if (!editing)
            splitter.Finish(lines);
    }
    if (!inputOpen && editing) {
        platform::EndKeys();
        editing = false;
    }
}
