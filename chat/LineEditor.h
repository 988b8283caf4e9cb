// The line being typed at a terminal or console, which the chat owns: keys
// go in; the line, the finished lines, and the bytes that show them on the
// screen (VT sequences) come out. No I/O here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Keys.h"

class LineEditor {
public:
    explicit LineEditor(int columns = 80) : columns(columns > 0 ? columns : 80) {}

    // The terminal's width; a line wider than that takes several rows.
    void SetColumns(int width);

    // Applies one key. Appends to screen what to write to the terminal, to
    // lines each finished line (without its line end). Returns false when
    // the key ends the input (Ctrl-D on an empty line; Ctrl-Z then Enter).
    bool Press(const Key& key, std::string& screen, std::vector<std::string>& lines);

    // Shows a text of one or more rows above the line being typed: appends
    // to screen what clears the line, writes the text and a line end, and
    // draws the line again below it, intact.
    void ShowAbove(std::string_view text, std::string& screen) const;

    // What is typed so far.
    const std::string& Line() const { return line; }

private:
    int columns;
    std::string line;
    bool ctrlZ = false;  // Ctrl-Z typed at the start of the line
};
