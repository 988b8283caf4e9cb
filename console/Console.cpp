#include "Console.h"

#include <cstdlib>

#include "ConsolePlatform.h"

namespace {

// The standard input before the chat: read in blocks, handed out a line at
// a time. What it has read ahead (typed ahead during the dialogue, or
// several lines that came at once) is handed to the chat as typed input.
// A line may be a typed secret, so what is handed out is wiped here at once.
class InputBuffer : public LineInput {
public:
    bool ReadLine(std::string& line) override
    {
        line.clear();
        for (;;) {
            std::size_t end = ahead.find('\n', start);
            if (end != std::string::npos) {
                line.append(ahead, start, end - start);
                platform::WipeMemory(ahead.data() + start, end + 1 - start);
                start = end + 1;
                return true;
            }
            line.append(ahead, start);
            Forget();
            if (!Fill())
                return !line.empty();
        }
    }

    // One byte of what was read ahead, if any.
    bool TakeByte()
    {
        if (start >= ahead.size())
            return false;
        ++start;
        return true;
    }

    std::string TakeRest()
    {
        std::string rest = ahead.substr(start);
        Forget();
        return rest;
    }

    bool Ended() const { return ended; }

private:
    bool Fill()
    {
        if (ended)
            return false;
        char block[4096];
        int got = platform::ReadInput(block, sizeof block);
        if (got <= 0) {
            ended = true;
            return false;
        }
        ahead.assign(block, static_cast<std::size_t>(got));
        platform::WipeMemory(block, sizeof block);
        return true;
    }

    // Empties the buffer, its whole capacity wiped: what lay past its end
    // was read too.
    void Forget()
    {
        ahead.resize(ahead.capacity());
        platform::WipeMemory(ahead.data(), ahead.size());
        ahead.clear();
        start = 0;
    }

    std::string ahead;
    std::size_t start = 0;
    bool ended = false;
};

class Output : public TextOutput {
public:
    void Write(std::string_view text) override { platform::WriteOutput(text); }
};

InputBuffer keyboard;
Output screenOutput;

}  // namespace

LineInput& StandardInput()
{
    return keyboard;
}

TextOutput& StandardOutput()
{
    return screenOutput;
}

void PrepareConsole()
{
    platform::Prepare();
}

void WaitForKeyPress()
{
    // The text of the Windows command interpreter's "pause".
    screenOutput.Write("Press any key to continue . . . ");
    if (!keyboard.TakeByte())
        platform::ReadOneKey();
    screenOutput.Write("\n");
}

Console::Console(bool timestamps, EndKey endKey) : endKey(endKey)
{
    look.timestamps = timestamps;
    look.marks = platform::OutputIsTerminal();
    // An input that ended during the dialogue has nothing more to give.
    if (keyboard.Ended())
        inputOpen = false;
    // Lines read ahead during the dialogue; a terminal read them whole
    // and has echoed them already.
    splitter.Feed(keyboard.TakeRest(), waiting);
    if (!inputOpen) {
        splitter.Finish(waiting);
    } else if (platform::InputIsTerminal()) {
        editing = true;
        platform::BeginKeys();
        editor.SetColumns(platform::TerminalColumns());
        // The finished line shows again as the operator's, marked.
        editor.KeepFinishedLines(!look.marks);
    }
    // Known once key mode has set the console up.
    look.colour = look.marks && platform::OutputTakesVt() &&
                  ColourWanted(std::getenv("NO_COLOR"), std::getenv("TERM"));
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

bool Console::Show(const std::vector<ShownLine>& lines, WallClock::time_point at)
{
    if (lines.empty())
        return outputOpen;
    screen.clear();
    std::string joined;
    std::size_t rows = 0;
    const std::string clock = look.timestamps ? LocalClock(at) : std::string();
    // Asked each time: the terminal may have changed its size meanwhile.
    if (look.marks)
        look.columns = platform::TerminalColumns();
    for (const ShownLine& line : lines) {
        if (!FormatLine(line, look, clock, formatted))
            continue;
        if (editing) {
            if (rows++ > 0)
                joined += '\n';
            joined += formatted;
        } else {
            screen += formatted;
            screen += '\n';
        }
    }
    if (editing && rows > 0) {
        editor.SetColumns(platform::TerminalColumns());
        editor.ShowAbove(joined, screen);
        lastShown.assign(joined, joined.rfind('\n') + 1);
    }
    return Write(screen);
}

bool Console::ShowAsIs(std::string_view line)
{
    return Write(line);
}

void Console::Refresh()
{
    if (!editing)
        return;
    bool resumed = platform::Resumed();
    bool resized = platform::Resized();
    if (!resumed && !resized)
        return;
    screen.clear();
    if (resized)
        editor.Reflow(platform::TerminalColumns(), screen);
    else
        editor.DrawAgain(screen);
    Write(screen);
}

void Console::Keys(const std::vector<Key>& typed, std::vector<std::string>& lines)
{
    screen.clear();
    for (const Key& key : typed) {
        if (key.kind == Key::Kind::Redraw) {
            // The screen cleared, the last row shown above the line kept.
            screen += "\x1b[H\x1b[2J";
            if (!lastShown.empty())
                screen += lastShown + "\r\n";
            editor.DrawAgain(screen);
            continue;
        }
        if (key.kind == Key::Kind::Resized) {
            editor.Reflow(platform::TerminalColumns(), screen);
            continue;
        }
        if (!editor.Press(key, screen, lines)) {
            // The editor has the line as it was, empty, and goes on.
            if (endKey == EndKey::Reminds) {
                ++endPresses;
                continue;
            }
            leaveAsked = true;
            inputOpen = false;
            break;
        }
    }
    Write(screen);
}

const std::string* Console::NextLine() const
{
    return HasWaiting() ? &waiting[firstWaiting] : nullptr;
}

void Console::LineTaken()
{
    if (!HasWaiting())
        return;
    waiting[firstWaiting].clear();
    if (++firstWaiting == waiting.size()) {
        waiting.clear();
        firstWaiting = 0;
    }
}

bool Console::WantsInput(bool room)
{
    bool wanted = inputOpen && room && !HasWaiting();
    platform::WantInput(wanted);
    return wanted;
}

void Console::ReadInput()
{
    if (!inputOpen)
        return;
    bytes.clear();
    keys.clear();
    bool open = platform::TakeInput(bytes, keys);
    if (editing) {
        // A terminal in key mode gives bytes on POSIX, keys on Windows.
        if (!bytes.empty())
            terminalKeys.Feed(bytes.data(), bytes.size(), TerminalKeys::Clock::now(), keys);
        editor.SetColumns(platform::TerminalColumns());
        Keys(keys, waiting);
    } else {
        splitter.Feed(bytes, waiting);
    }
    if (!open) {
        inputOpen = false;
        if (!editing)
            splitter.Finish(waiting);
    }
    if (!inputOpen && editing) {
        platform::EndKeys();
        editing = false;
    }
}
