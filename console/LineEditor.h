// The line being typed at a terminal or console, which the chat owns: keys
// go in; the line, the finished lines, and the bytes that show them on the
// screen (VT sequences) come out. No I/O here.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "Keys.h"

class LineEditor {
public:
    // The most lines sent that Up and Down walk through.
    static constexpr std::size_t HISTORY_LIMIT = 500;

    explicit LineEditor(int columns = 80) : columns(columns > 0 ? columns : 80) {}

    // The terminal's width; a line wider than that takes several rows.
    void SetColumns(int width);
    // Whether Enter leaves the finished line on the screen as typed (the
    // default), or clears it for the chat to show it its own way.
    void KeepFinishedLines(bool keep) { keepFinished = keep; }

    // Applies one key. Appends to screen what to write to the terminal, to
    // lines each finished line (without its line end). Returns false when
    // the key ends the input (Ctrl-D on an empty line; Ctrl-Z then Enter).
    // Redraw and Resized are the console's to act on (see DrawAgain and
    // Reflow), and do nothing here.
    bool Press(const Key& key, std::string& screen, std::vector<std::string>& lines);

    // Shows a text of one or more rows above the line being typed: appends
    // to screen what clears the line, writes the text and a line end, and
    // draws the line again below it, intact, with its cursor where it was.
    void ShowAbove(std::string_view text, std::string& screen) const;

    // Draws the line again from the start of the cursor's row, after
    // something else has written on the screen (a shell, while the program
    // was stopped, or the screen cleared).
    void DrawAgain(std::string& screen);
    // The terminal's width changed to width: the line is drawn again from
    // its first row, counted at the new width (most terminals wrap what
    // they show again).
    void Reflow(int width, std::string& screen);

    // What is typed so far, and where the cursor is in it (a byte offset,
    // always at the start of a character).
    const std::string& Line() const { return line; }
    std::size_t Cursor() const { return cursor; }
    // The column the cursor stands in on its row, and that row counted
    // from the line's first.
    int CursorColumn() const { return cursorColumn; }
    std::size_t CursorRow() const { return cursorRow; }

private:
    bool Edit(const Key& key, std::string& screen);
    void Insert(std::string_view text, std::string& screen);
    void Append(std::string_view text, std::string& screen);
    void RemoveLast(std::string& screen);
    void Cut(std::size_t from, std::size_t to, std::string& screen);
    void MoveTo(std::size_t to, std::string& screen);
    void Recall(const std::string& text, std::string& screen);
    void Remember(const std::string& sent);
    void DropMark(std::string& screen);
    void ShrinkTo(std::size_t row, int column, bool narrow, std::string& screen);
    void ClearRows(std::string& screen) const;
    void Redraw(std::string& screen);
    void Draw(std::string& screen);

    int columns;
    std::string line;
    std::size_t cursor = 0;
    // What the last Ctrl-W, Ctrl-K or Ctrl-U took, for Ctrl-Y.
    std::string cut;
    // The lines sent, oldest first; while walking them, which one shows
    // (history.size() is the line being typed) and that line, kept.
    std::deque<std::string> history;
    std::size_t recalled = 0;
    std::string typing;
    // Ctrl-Z typed on an empty line: shown as ^Z, and Enter then ends the
    // input. It never goes into the line.
    bool ctrlZ = false;
    bool keepFinished = true;
    // Where the terminal's cursor is: its row counted from the line's first
    // row, and its column, which is `columns` when the line ends a row and
    // the terminal holds the wrap back until the next character.
    std::size_t cursorRow = 0;
    int cursorColumn = 0;
};
