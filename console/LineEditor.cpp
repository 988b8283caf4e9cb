#include "LineEditor.h"

#include <algorithm>

#include "Utf8.h"

// The line starts at the first column of a row (the chat shows no prompt).
// Every redraw goes back to the start of the line's first row: a carriage
// return, then up as many rows as the cursor is below it, then clears to
// the end of the screen, draws the line and moves the cursor back to where
// it stands in it. The terminal wraps lazily: after a full row the cursor
// stays on that row until the next character, so the row count comes from
// laying the line out, never from the byte count. A line end is CR LF,
// which needs no output translation from the terminal.
//
// The cursor moves by steps: a character with the characters of no width
// after it (combining marks), so that it never stands inside what shows as
// one.

namespace {

const char HEX[] = "0123456789ABCDEF";
constexpr int TAB_STOP = 8;

struct Range {
    unsigned first, last;
};

template <std::size_t N>
bool In(const Range (&ranges)[N], unsigned codePoint)
{
    return std::any_of(std::begin(ranges), std::end(ranges), [&](const Range& range) {
        return codePoint >= range.first && codePoint <= range.last;
    });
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
    int width = CodePointWidth(codePoint);
    pen.Glyph(text.substr(at, length), width);
    return {length, width == 1};
}

// Where the cursor stands on the screen: a row counted from the line's
// first, and a column.
struct Place {
    std::size_t row = 0;
    int column = 0;
    bool operator==(const Place&) const = default;
};

// How wide the first cell of the character at text[at] is when drawn:
// whether it wraps to the next row depends on that alone.
int FirstCellWidth(std::string_view text, std::size_t at)
{
    unsigned codePoint = 0;
    if (static_cast<unsigned char>(text[at]) < 0x80 ||
        Utf8Sequence(text.substr(at), codePoint) == 0 || codePoint < 0xA0)
        return 1;  // ASCII, a control shown as ^X or escaped, a tab's first space
    return CodePointWidth(codePoint);
}

// What shows of the line, drawn from the start of its first row; cursor,
// a byte offset, gives where the cursor then stands: on the cell where the
// character after it is drawn, or after the line's end.
struct Layout {
    Pen end;
    Place cursor;
};

Layout DrawLine(std::string_view line, bool mark, int columns, std::size_t cursor, std::string* out)
{
    Pen pen{columns, out};
    if (mark)
        pen.Narrow("^Z");
    Place place;
    bool placed = false;
    for (std::size_t at = 0; at < line.size();) {
        if (!placed && at >= cursor) {
            int width = std::min(FirstCellWidth(line, at), columns);
            if (width > 0 && pen.column + width > columns)
                place = {pen.row + 1, 0};
            else
                place = {pen.row, pen.column};
            placed = true;
        }
        at += DrawCharacter(line, at, pen).size;
    }
    if (!placed)
        place = {pen.row, pen.column};
    return {pen, place};
}

Pen DrawLine(std::string_view line, bool mark, int columns, std::string* out)
{
    return DrawLine(line, mark, columns, line.size(), out).end;
}

void AppendMove(std::string& screen, int count, char direction)
{
    if (count <= 0)
        return;
    screen += "\x1b[";
    screen += std::to_string(count);
    screen += direction;
}

// Moves the cursor from one place to another that is not a row's end held
// back (only drawing gets there).
void Travel(Place from, Place to, int columns, std::string& screen)
{
    if (from == to)
        return;
    if (from.row == to.row && from.column < columns) {
        AppendMove(screen, to.column - from.column, 'C');
        AppendMove(screen, from.column - to.column, 'D');
        return;
    }
    screen += '\r';
    AppendMove(screen, static_cast<int>(from.row) - static_cast<int>(to.row), 'A');
    AppendMove(screen, static_cast<int>(to.row) - static_cast<int>(from.row), 'B');
    AppendMove(screen, to.column, 'C');
}

// How many bytes the step at text[at] takes: a character, or a byte that
// is not UTF-8, with the characters of no width that follow it.
std::size_t StepLength(std::string_view text, std::size_t at)
{
    unsigned codePoint = 0;
    std::size_t end = at + std::max<std::size_t>(Utf8Sequence(text.substr(at), codePoint), 1);
    while (end < text.size()) {
        std::size_t length = Utf8Sequence(text.substr(end), codePoint);
        if (length == 0 || codePoint < 0xA0 || CodePointWidth(codePoint) != 0)
            break;
        end += length;
    }
    return end - at;
}

// Where each step of the text starts, and its end.
std::vector<std::size_t> Steps(std::string_view text)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t at = 0; at < text.size();) {
        at += StepLength(text, at);
        starts.push_back(at);
    }
    return starts;
}

// The step boundary at or after a byte offset.
std::size_t StepIndex(const std::vector<std::size_t>& steps, std::size_t offset)
{
    return static_cast<std::size_t>(std::lower_bound(steps.begin(), steps.end(), offset) -
                                    steps.begin());
}

unsigned FirstCodePoint(std::string_view text, std::size_t at)
{
    unsigned codePoint = 0;
    if (Utf8Sequence(text.substr(at), codePoint) == 0)
        return 0x100;  // a byte that is not UTF-8: most likely a letter of another encoding
    return codePoint;
}

// Letters and digits, which make the words that Alt-B and Alt-F move over.
// Outside ASCII everything counts but the Latin-1 signs, the general
// punctuation and symbol blocks, and the CJK and fullwidth punctuation.
constexpr Range NOT_LETTERS[] = {
    {0x80, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},     {0x2000, 0x2BFF},
    {0x3000, 0x3003}, {0x3008, 0x3020}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20},
};

bool IsWordCharacter(unsigned codePoint)
{
    if (codePoint < 0x80)
        return (codePoint >= '0' && codePoint <= '9') || (codePoint >= 'a' && codePoint <= 'z') ||
               (codePoint >= 'A' && codePoint <= 'Z');
    return !In(NOT_LETTERS, codePoint);
}

bool IsSpace(unsigned codePoint)
{
    return codePoint == ' ' || codePoint == '\t';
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
    Place place = DrawLine(line, ctrlZ, columns, cursor, nullptr).cursor;
    cursorRow = place.row;
    cursorColumn = place.column;
}

void LineEditor::Reflow(int width, std::string& screen)
{
    SetColumns(width);
    if (!line.empty() || ctrlZ)
        Redraw(screen);
}

bool LineEditor::Press(const Key& key, std::string& screen, std::vector<std::string>& lines)
{
    switch (key.kind) {
        case Key::Kind::Enter:
            if (keepFinished || ctrlZ) {
                MoveTo(line.size(), screen);
                screen += "\r\n";
            } else {
                ClearRows(screen);
            }
            cursorRow = 0;
            cursorColumn = 0;
            if (ctrlZ) {
                ctrlZ = false;  // the ^Z stays on the screen, as in a console's own line input
                return false;
            }
            Remember(line);
            lines.push_back(std::move(line));
            line.clear();
            cursor = 0;
            return true;
        case Key::Kind::EndOfInput:
            if (!line.empty())
                return Edit(Key{Key::Kind::Delete, {}}, screen);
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
        case Key::Kind::ClearLine:
            if (ctrlZ) {
                ctrlZ = false;
                Redraw(screen);
                return true;
            }
            break;
        case Key::Kind::Redraw:
        case Key::Kind::Resized: return true;
        default: break;
    }
    // Any other key takes a pending Ctrl-Z back.
    bool marked = ctrlZ;
    DropMark(screen);
    if (marked && key.kind == Key::Kind::Backspace)
        return true;
    return Edit(key, screen);
}

bool LineEditor::Edit(const Key& key, std::string& screen)
{
    // Text first: a paste comes as a key a character, and at the line's
    // end it needs no steps counted.
    if (key.kind == Key::Kind::Text) {
        if (!key.text.empty())
            Insert(key.text, screen);
        return true;
    }
    const std::vector<std::size_t> steps = Steps(line);
    const std::size_t at = StepIndex(steps, cursor);
    const std::size_t last = steps.size() - 1;
    auto step = [&](std::size_t index) { return FirstCodePoint(line, steps[index]); };
    std::size_t to = at;
    switch (key.kind) {
        case Key::Kind::Backspace:
            if (at == 0)
                return true;
            if (cursor == line.size()) {
                RemoveLast(screen);
                return true;
            }
            line.erase(steps[at - 1], steps[at] - steps[at - 1]);
            cursor = steps[at - 1];
            Redraw(screen);
            return true;
        case Key::Kind::Delete:
            if (at < last) {
                line.erase(steps[at], steps[at + 1] - steps[at]);
                Redraw(screen);
            }
            return true;
        case Key::Kind::Left: to = at > 0 ? at - 1 : 0; break;
        case Key::Kind::Right: to = std::min(at + 1, last); break;
        case Key::Kind::Home: to = 0; break;
        case Key::Kind::End: to = last; break;
        case Key::Kind::WordLeft:
            while (to > 0 && !IsWordCharacter(step(to - 1)))
                --to;
            while (to > 0 && IsWordCharacter(step(to - 1)))
                --to;
            break;
        case Key::Kind::WordRight:
            while (to < last && !IsWordCharacter(step(to)))
                ++to;
            while (to < last && IsWordCharacter(step(to)))
                ++to;
            break;
        case Key::Kind::CutWord:
            while (to > 0 && IsSpace(step(to - 1)))
                --to;
            while (to > 0 && !IsSpace(step(to - 1)))
                --to;
            Cut(steps[to], cursor, screen);
            return true;
        case Key::Kind::CutToEnd: Cut(cursor, line.size(), screen); return true;
        case Key::Kind::ClearLine: Cut(0, cursor, screen); return true;
        case Key::Kind::PutBack:
            if (!cut.empty())
                Insert(cut, screen);
            return true;
        case Key::Kind::Up:
            if (recalled > history.size())
                recalled = history.size();
            if (recalled == 0)
                return true;
            if (recalled == history.size())
                typing = line;
            Recall(history[--recalled], screen);
            return true;
        case Key::Kind::Down:
            if (recalled >= history.size())
                return true;
            ++recalled;
            Recall(recalled == history.size() ? typing : history[recalled], screen);
            return true;
        default: return true;
    }
    MoveTo(steps[to], screen);
    return true;
}

void LineEditor::Insert(std::string_view text, std::string& screen)
{
    if (cursor == line.size()) {
        Append(text, screen);
        cursor = line.size();
        return;
    }
    line.insert(cursor, text);
    // What comes may join what was before it into one step (a combining
    // mark, the rest of a character cut short): the cursor goes after it.
    const std::vector<std::size_t> steps = Steps(line);
    cursor = steps[StepIndex(steps, cursor + text.size())];
    Redraw(screen);
}

void LineEditor::Cut(std::size_t from, std::size_t to, std::string& screen)
{
    if (from >= to)
        return;
    cut = line.substr(from, to - from);
    line.erase(from, to - from);
    cursor = from;
    Redraw(screen);
}

void LineEditor::MoveTo(std::size_t to, std::string& screen)
{
    cursor = to;
    Place place = DrawLine(line, ctrlZ, columns, cursor, nullptr).cursor;
    if (place.column >= columns) {
        // A row's end with the wrap held back: only drawing gets there.
        Redraw(screen);
        return;
    }
    Travel({cursorRow, cursorColumn}, place, columns, screen);
    cursorRow = place.row;
    cursorColumn = place.column;
}

void LineEditor::Recall(const std::string& text, std::string& screen)
{
    line = text;
    cursor = line.size();
    Redraw(screen);
}

void LineEditor::Remember(const std::string& sent)
{
    if (!sent.empty() && (history.empty() || history.back() != sent)) {
        history.push_back(sent);
        if (history.size() > HISTORY_LIMIT)
            history.pop_front();
    }
    recalled = history.size();
    typing.clear();
}

void LineEditor::ShowAbove(std::string_view text, std::string& screen) const
{
    bool shown = !line.empty() || ctrlZ;
    if (shown)
        ClearRows(screen);
    AppendRows(text, screen);
    screen += "\r\n";
    if (shown) {
        Layout drawn = DrawLine(line, ctrlZ, columns, cursor, &screen);
        Travel({drawn.end.row, drawn.end.column}, drawn.cursor, columns, screen);
    }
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
            cursor = line.size();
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

// Backspace at the end of the line.
void LineEditor::RemoveLast(std::string& screen)
{
    const std::vector<std::size_t> steps = Steps(line);
    std::size_t start = steps[steps.size() - 2];
    Pen probe{columns, nullptr};
    Drawn drawn = DrawCharacter(line, start, probe);
    bool narrow = drawn.narrow && start + drawn.size == line.size();
    line.erase(start);
    cursor = line.size();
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

// The end of what shows moved back to (row, column), the cursor with it.
// Cells of one column on the cursor's row are rubbed out in place;
// anything else (a row boundary crossed, a wrap held back, a wide or
// combining character) is drawn again.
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
    Draw(screen);
}

void LineEditor::ClearRows(std::string& screen) const
{
    screen += '\r';
    AppendMove(screen, static_cast<int>(cursorRow), 'A');
    screen += "\x1b[J";
}

void LineEditor::Redraw(std::string& screen)
{
    ClearRows(screen);
    Draw(screen);
}

// Draws the line from the start of the cursor's row, and puts the cursor
// where it stands in it.
void LineEditor::Draw(std::string& screen)
{
    Layout drawn = DrawLine(line, ctrlZ, columns, cursor, &screen);
    Travel({drawn.end.row, drawn.end.column}, drawn.cursor, columns, screen);
    cursorRow = drawn.cursor.row;
    cursorColumn = drawn.cursor.column;
}
