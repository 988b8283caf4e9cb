#include "LineEditor.h"

#include <algorithm>

#include "Utf8.h"

// The line starts at the first column of a row (the chat shows no prompt)
// and the cursor is always at its end. Every redraw goes back to the start
// of the line's first row: a carriage return, then up as many rows as the
// cursor is below it, then clears to the end of the screen. The terminal
// wraps lazily: after a full row the cursor stays on that row until the
// next character, so the row count comes from laying the line out, never
// from the byte count. A line end is CR LF, which needs no output
// translation from the terminal.

namespace {

const char HEX[] = "0123456789ABCDEF";
constexpr int TAB_STOP = 8;

struct Range {
    unsigned first, last;
};

// Characters that terminals give two columns: the CJK, Hangul and
// fullwidth blocks and the emoji of the supplementary plane. The emoji
// scattered through the BMP (a few dozen) count one column: a row count
// that is one short at worst leaves a stale row above the line, and a
// table of every wide character is not worth that.
constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Characters that take no column of their own: combining marks (an
// accent typed after its letter), zero-width spaces and joiners,
// variation selectors.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

template <std::size_t N>
bool In(const Range (&ranges)[N], unsigned codePoint)
{
    return std::any_of(std::begin(ranges), std::end(ranges), [&](const Range& range) {
        return codePoint >= range.first && codePoint <= range.last;
    });
}

int Width(unsigned codePoint)
{
    if (In(ZERO_WIDTH, codePoint))
        return 0;
    return In(WIDE, codePoint) ? 2 : 1;
}

// Lays text out on the terminal from a known position, writing it to out
// unless that is null.
struct Pen {
    int columns;
    std::string* out;
    std::size_t row = 0;
    int column = 0;

    void Glyph(std::string_view bytes, int width)
    {
        width = std::min(width, columns);
        // A full row wraps before the next character; a wide character
        // that does not fit in what is left of the row goes to the next.
        if (width > 0 && column + width > columns) {
            ++row;
            column = 0;
        }
        column += width;
        if (out)
            out->append(bytes);
    }

    // Text of ASCII characters, one column each.
    void Narrow(std::string_view cells)
    {
        for (std::size_t i = 0; i < cells.size(); ++i)
            Glyph(cells.substr(i, 1), 1);
    }

    void Escaped(unsigned char byte)
    {
        const char cells[] = {'\\', 'x', HEX[byte >> 4], HEX[byte & 0xF]};
        Narrow(std::string_view(cells, sizeof cells));
    }
};

struct Drawn {
    std::size_t size;  // bytes of the line it took
    bool narrow;       // shown as cells of one column, which a space each erases
};

// Draws the character that starts at text[at] the way MakeVisible shows
// a message: a byte that is not UTF-8 as \xNN, control characters as ^X
// or escaped, which also keeps them from acting on the terminal. A tab
// goes to the next tab stop in spaces, so that its width is known here.
Drawn DrawCharacter(std::string_view text, std::size_t at, Pen& pen)
{
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        if (byte == '\t') {
            int from = pen.column == pen.columns ? 0 : pen.column;
            int spaces = std::min(TAB_STOP - from % TAB_STOP, pen.columns - from);
            pen.Narrow(std::string(static_cast<std::size_t>(spaces), ' '));
        } else if (byte < 0x20 || byte == 0x7F) {
            const char cells[] = {'^', static_cast<char>(byte ^ 0x40)};
            pen.Narrow(std::string_view(cells, sizeof cells));
        } else {
            pen.Narrow(text.substr(at, 1));
        }
        return {1, true};
    }
    unsigned codePoint = 0;
    std::size_t length = Utf8Sequence(text.substr(at), codePoint);
    if (length == 0) {
        pen.Escaped(byte);
        return {1, true};
    }
    if (codePoint < 0xA0) {  // a C1 control
        for (std::size_t i = 0; i < length; ++i)
            pen.Escaped(static_cast<unsigned char>(text[at + i]));
        return {length, true};
    }
    int width = Width(codePoint);
    pen.Glyph(text.substr(at, length), width);
    return {length, width == 1};
}

// What shows of the line, drawn from the start of its first row.
Pen DrawLine(std::string_view line, bool mark, int columns, std::string* out)
{
    Pen pen{columns, out};
    if (mark)
        pen.Narrow("^Z");
    for (std::size_t at = 0; at < line.size();)
        at += DrawCharacter(line, at, pen).size;
    return pen;
}

// Raw mode leaves the output's LF to CR LF translation on, but a Windows
// console may have it off: each line end of the text goes out as CR LF.
void AppendRows(std::string_view text, std::string& screen)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            screen += '\r';
        screen += text[i];
    }
}

}  // namespace

void LineEditor::SetColumns(int width)
{
    if (width <= 0 || width == columns)
        return;
    // A terminal that is made narrower or wider wraps what it shows again
    // (most do), so the line's rows are counted at the new width.
    columns = width;
    Pen pen = DrawLine(line, ctrlZ, columns, nullptr);
    cursorRow = pen.row;
    cursorColumn = pen.column;
}

bool LineEditor::Press(const Key& key, std::string& screen, std::vector<std::string>& lines)
{
    switch (key.kind) {
        case Key::Kind::Text:
            if (!key.text.empty()) {
                DropMark(screen);
                Append(key.text, screen);
            }
            return true;
        case Key::Kind::Backspace:
            if (ctrlZ)
                DropMark(screen);
            else if (!line.empty())
                RemoveLast(screen);
            return true;
        case Key::Kind::ClearLine:
            if (!line.empty() || ctrlZ) {
                line.clear();
                ctrlZ = false;
                Redraw(screen);
            }
            return true;
        case Key::Kind::Enter:
            if (keepFinished || ctrlZ)
                screen += "\r\n";
            else
                ClearRows(screen);
            cursorRow = 0;
            cursorColumn = 0;
            if (ctrlZ) {
                ctrlZ = false;  // the ^Z stays on the screen, as in a console's own line input
                return false;
            }
            lines.push_back(std::move(line));
            line.clear();
            return true;
        case Key::Kind::EndOfInput:
            if (!line.empty())
                return true;
            DropMark(screen);
            return false;
        case Key::Kind::CtrlZ:
            if (line.empty() && !ctrlZ) {
                ctrlZ = true;
                Pen pen = DrawLine(line, ctrlZ, columns, &screen);
                cursorRow = pen.row;
                cursorColumn = pen.column;
            }
            return true;
    }
    return true;
}

void LineEditor::ShowAbove(std::string_view text, std::string& screen) const
{
    bool shown = !line.empty() || ctrlZ;
    if (shown)
        ClearRows(screen);
    AppendRows(text, screen);
    screen += "\r\n";
    if (shown)
        DrawLine(line, ctrlZ, columns, &screen);
}

void LineEditor::Append(std::string_view text, std::string& screen)
{
    std::size_t old = line.size();
    line += text;
    // Bytes that showed as escapes, the start of a character cut short,
    // may make a character with what comes now: what shows of the line
    // then changes before its end.
    std::string_view all = line;
    for (std::size_t at = old > 3 ? old - 3 : 0; at < old; ++at) {
        unsigned codePoint = 0;
        if (at + Utf8Sequence(all.substr(at), codePoint) > old) {
            Redraw(screen);
            return;
        }
    }
    Pen pen{columns, &screen, cursorRow, cursorColumn};
    for (std::size_t at = old; at < line.size();)
        at += DrawCharacter(all, at, pen).size;
    cursorRow = pen.row;
    cursorColumn = pen.column;
}

void LineEditor::RemoveLast(std::string& screen)
{
    std::size_t start = Utf8LastCharacter(line);
    Pen probe{columns, nullptr};
    bool narrow = DrawCharacter(line, start, probe).narrow;
    line.erase(start);
    Pen rest = DrawLine(line, false, columns, nullptr);
    ShrinkTo(rest.row, rest.column, narrow, screen);
}

void LineEditor::DropMark(std::string& screen)
{
    if (!ctrlZ)
        return;
    ctrlZ = false;
    ShrinkTo(0, 0, true, screen);  // the line is empty under the mark
}

// The end of what shows moved back to (row, column). Cells of one column
// on the cursor's row are rubbed out in place; anything else (a row
// boundary crossed, a wrap held back, a wide or combining character) is
// drawn again.
void LineEditor::ShrinkTo(std::size_t row, int column, bool narrow, std::string& screen)
{
    if (narrow && row == cursorRow && cursorColumn < columns) {
        for (int i = column; i < cursorColumn; ++i)
            screen += "\b \b";
        cursorColumn = column;
        return;
    }
    Redraw(screen);
}

void LineEditor::DrawAgain(std::string& screen)
{
    if (line.empty() && !ctrlZ)
        return;
    screen += "\r\x1b[J";
    Pen pen = DrawLine(line, ctrlZ, columns, &screen);
    cursorRow = pen.row;
    cursorColumn = pen.column;
}

void LineEditor::ClearRows(std::string& screen) const
{
    screen += '\r';
    if (cursorRow > 0) {
        screen += "\x1b[";
        screen += std::to_string(cursorRow);
        screen += 'A';
    }
    screen += "\x1b[J";
}

void LineEditor::Redraw(std::string& screen)
{
    ClearRows(screen);
    Pen pen = DrawLine(line, ctrlZ, columns, &screen);
    cursorRow = pen.row;
    cursorColumn = pen.column;
}
