// The line being typed at a terminal or console, which the chat owns: keys
// go in; the line, the finished lines, and the bytes that show them on the
// screen (VT sequences) come out. No I/O here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Keys.h"

class LineEditor {
public:
    explicit LineEditor(int columns = 80) : columns(columns > 0 ? columns : 80) {}

    // The terminal's width; a line wider than that takes several rows.
    void SetColumns(int width);
    // Whether Enter leaves the finished line on the screen as typed (the
    // default), or clears it for the chat to show it its own way.
    void KeepFinishedLines(bool keep) { keepFinished = keep; }

    // Applies one key. Appends to screen what to write to the terminal, to
    // lines each finished line (without its line end). Returns false when
    // the key ends the input (Ctrl-D on an empty line; Ctrl-Z then Enter).
    bool Press(const Key& key, std::string& screen, std::vector<std::string>& lines);

    // Shows a text of one or more rows above the line being typed: appends
    // to screen what clears the line, writes the text and a line end, and
    // draws the line again below it, intact.
    void ShowAbove(std::string_view text, std::string& screen) const;

    // Draws the line again from the start of the cursor's row, after
    // something else has written on the screen (a shell, while the program
    // was stopped).
    void DrawAgain(std::string& screen);

    // What is typed so far.
    const std::string& Line() const { return line; }

private:
    void Append(std::string_view text, std::string& screen);
    void RemoveLast(std::string& screen);
    void DropMark(std::string& screen);
    void ShrinkTo(std::size_t row, int column, bool narrow, std::string& screen);
    void ClearRows(std::string& screen) const;
    void Redraw(std::string& screen);

    int columns;
    std::string line;
    // Ctrl-Z typed on an empty line: shown as ^Z, and Enter then ends the
    // input. It never goes into the line.
    bool ctrlZ = false;
    bool keepFinished = true;
    // Where drawing the line left the cursor: its row counted from the
    // line's first row, and its column, which is `columns` when the last
    // row is full and the terminal holds the wrap back until the next
    // character.
    std::size_t cursorRow = 0;
    int cursorColumn = 0;
};
