// The chat's console: the standard input and output for the dialogue at
// start, then the typed lines in and everything shown out. On a terminal or console the chat owns
// the line being typed, so that what arrives shows above it, never inside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LineFormat.h"
#include "Keys.h"
#include "LineEditor.h"
#include "LineSplitter.h"
#include "TextStreams.h"

// Sets up the console; call before any other console use.
void PrepareConsole();

// The standard input a line at a time, and the standard output, for what
// comes before the chat: the dialogue and the start-up lines. No C++
// streams: their start-up alone would cost the programs half a megabyte.
LineInput& StandardInput();
TextOutput& StandardOutput();

// Shows the platform's "press a key" prompt and waits for one key press.
// Returns at once when the input has ended.
void WaitForKeyPress();

// What the end key does on a terminal or console: Ctrl-D on an empty line,
// or Ctrl-Z then Enter on Windows. Piped input ends at its end, whatever.
enum class EndKey {
    Leaves,   // the person leaves the chat
    Reminds,  // nothing ends: a host runs until Ctrl-C, and says so
};

class Console {
public:
    // Takes the input over from the dialogue: what it read ahead counts as
    // typed, and a terminal's line is the chat's from now on. timestamps:
    // each line shown begins with the local time.
    explicit Console(bool timestamps = false, EndKey endKey = EndKey::Leaves);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Shows each line as a line of its own, on a terminal with who wrote
    // it; at is when. False when the output has gone.
    bool Show(const std::vector<ShownLine>& lines, WallClock::time_point at);
    // How lines show here.
    const Look& Looks() const { return look; }
    // Whether a received line shows as its text and a line end, nothing
    // added: no mark, no time, no line being typed to keep below it.
    bool ShowsAsIs() const { return !editing && !look.marks && !look.timestamps; }
    // Writes such a line, its line end included, from where it lies. False
    // when the output has gone.
    bool ShowAsIs(std::string_view line);

    // Reads what the input has, once the wait has seen it ready. The lines
    // it finishes wait here, in order, until the chat takes them.
    void ReadInput();
    // The oldest finished line not yet taken, or null; LineTaken takes it.
    const std::string* NextLine() const;
    void LineTaken();
    bool HasWaiting() const { return firstWaiting < waiting.size(); }
    std::size_t WaitingLines() const { return waiting.size() - firstWaiting; }
    // Whether the wait is to watch the input: it is open, no finished line
    // waits, and the chat has room for more (room). While none is wanted,
    // nothing is read: what is typed waits in the pipe, the terminal or the
    // console, and a thread that reads ahead (Windows, an input that is
    // not a console) stops too.
    bool WantsInput(bool room);
    // After the wait: draws the line being typed again when the program has
    // been stopped and continued, since the shell wrote meanwhile, or the
    // terminal's size has changed.
    void Refresh();
    // Whether more can be typed: false once the input has ended.
    bool InputOpen() const { return inputOpen; }
    // The end key was pressed where it leaves; the input has ended too.
    bool LeaveAsked() const { return leaveAsked; }
    // Presses of an end key that reminds, since the last call.
    int TakeEndPresses() { return std::exchange(endPresses, 0); }
    // Whether a person types at a terminal or console, to whom a pause in
    // taking lines would look like a hang.
    bool OnTerminal() const { return editing; }

private:
    void Keys(const std::vector<Key>& keys, std::vector<std::string>& lines);
    bool Write(std::string_view text);

    bool editing = false;
    bool inputOpen = true;
    EndKey endKey;
    bool leaveAsked = false;
    int endPresses = 0;
    bool outputOpen = true;
    Look look;
    std::string formatted;
    LineEditor editor;
    LineSplitter splitter;
    TerminalKeys terminalKeys;
    // Finished lines from firstWaiting on wait to be taken; nothing more
    // is read while any wait, so this holds at most one read's lines.
    std::vector<std::string> waiting;
    std::size_t firstWaiting = 0;
    std::string screen;
    // The last row shown above the line, which Ctrl-L shows again.
    std::string lastShown;
    std::string bytes;
    std::vector<Key> keys;
};
