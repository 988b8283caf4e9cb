// The chat's console: the standard input and output for the dialogue at
// start, then the typed lines in and everything shown out. On a terminal or console the chat owns
// the line being typed, so that what arrives shows above it, never inside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Conversation.h"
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

class Console {
public:
    // Takes the input over from the dialogue: what it read ahead counts as
    // typed, and a terminal's line is the chat's from now on. timestamps:
    // each line shown begins with the local time.
    explicit Console(bool timestamps = false);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Shows each line as a line of its own, on a terminal with who wrote
    // it; at is when. False when the output has gone.
    bool Show(const std::vector<ShownLine>& lines, WallClock::time_point at);
    // How lines show here.
    const Look& Looks() const { return look; }

    // Appends each finished line: those waiting from set-up, and, when the
    // wait said the input had something (ready), what it has.
    void TakeInput(bool ready, std::vector<std::string>& lines);
    // After the wait: draws the line being typed again when the program has
    // been stopped and continued, since the shell wrote meanwhile.
    void Refresh();
    // Whether more can be typed: false once the input has ended.
    bool InputOpen() const { return inputOpen; }
    // Lines finished during set-up wait to be taken at once.
    bool HasWaiting() const { return !waiting.empty(); }

private:
    void Keys(const std::vector<Key>& keys, std::vector<std::string>& lines);
    bool Write(std::string_view text);

    bool editing = false;
    bool inputOpen = true;
    bool outputOpen = true;
    Look look;
    std::string formatted;
    LineEditor editor;
    LineSplitter splitter;
    TerminalKeys terminalKeys;
    std::vector<std::string> waiting;
    std::string screen;
    std::string bytes;
    std::vector<Key> keys;
};
