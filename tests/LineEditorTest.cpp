/*
 * Types into a LineEditor and checks the line it holds, the lines it sends, whether the input is
 * still open and what it writes to the screen. Terminal joins the parts: Type turns bytes into
 * keys through TerminalKeys, and Press hands keys to the editor and collects its output. The first
 * tests compare that output byte for byte. The later ones replay it on Screen, a small model of a
 * terminal, and compare the text and cursor there with what the editor reports. Screen knows just
 * what it was given, so a test that uses it must write the editor's output to it in order and
 * without gaps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Keys.h"
#include "LineEditor.h"

namespace {

// Erases from the cursor to the end of the screen, so the cursor must first be brought to the
// start of the line's first row; that is why a "\r", and for longer lines a move up, comes before
// it.
const std::string CLEAR = "\x1b[J";
// Back, a space over the character, back again: this removes one column, so what takes several
// columns needs it several times.
const std::string RUB_OUT = "\b \b";

// Gives an empty string when times is zero or less.
std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// A terminal of the given width: bytes typed go through TerminalKeys to the
// editor, as the console does.
class Terminal {
public:
    // With the default of 80 columns the short lines of most cases stay on one row.
    explicit Terminal(int columns = 80) : editor(columns) {}

    // What the screen got for the bytes; stops at the key that ends the input.
    std::string Type(const std::string& bytes)
    {
        std::vector<Key> keys;
        // The time is the same in each call, so no Esc ever grows too old here, even when its
        // sequence is spread over two calls of Type.
        terminal.Feed(bytes.data(), bytes.size(), TerminalKeys::Clock::time_point{}, keys);
        return Press(keys);
    }

    // Returns the output of these keys alone, while the line, the sent lines and open carry over
    // from call to call.
    std::string Press(const std::vector<Key>& keys)
    {
        std::string screen;
        for (const Key& key : keys) {
            // A false result means that this key ended the input; the keys after it are not handed
            // over, so they neither show nor change the line.
            if (!editor.Press(key, screen, lines)) {
                // Nothing sets this back to true, and it does not stop a later call; a test has to
                // look at it.
                open = false;
                break;
            }
        }
        return screen;
    }

    // Being const, this compiles just as long as ShowAbove is const as well: a message does not
    // alter the editor's state.
    std::string Show(std::string_view message) const
    {
        std::string screen;
        editor.ShowAbove(message, screen);
        return screen;
    }

    LineEditor editor;
    // Kept between calls of Type, so a character or sequence may begin in one call and end in the
    // next.
    TerminalKeys terminal;
    // The editor gets this with each key and appends the finished lines, so it holds those of the
    // Terminal's whole life.
    std::vector<std::string> lines;
    bool open = true;
};

Key Text(std::string text)
{
    return Key{Key::Kind::Text, std::move(text)};
}
const Key ENTER{Key::Kind::Enter, {}};
const Key CTRL_Z{Key::Kind::CtrlZ, {}};

// One row: the bytes typed into a new editor, and what they leave.
struct LineCase {
    const char* name;
    std::string typed;
    // What is still being edited at the end, after any lines already sent.
    std::string line;
    std::vector<std::string> lines;
};

class WhatIsTyped : public ::testing::TestWithParam<LineCase> {};

TEST_P(WhatIsTyped, MakesTheLine)
{
    Terminal terminal;
    terminal.Type(GetParam().typed);
    EXPECT_EQ(terminal.editor.Line(), GetParam().line);
    EXPECT_EQ(terminal.lines, GetParam().lines);
    // None of these cases may end the input, not even the one with Ctrl-D, because its line is not
    // empty.
    EXPECT_TRUE(terminal.open);
}

// Backspace removes what the editor sees as one character. "\xE2\x82" is a character cut short,
// held as two single bytes, so one Backspace leaves "\xE2". In the arrow case Left goes before the
// b, Up finds no history and Right comes back, so the c lands at the end.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, WhatIsTyped,
    ::testing::Values(LineCase{"Ascii", "hello", "hello", {}},
                      LineCase{"Utf8", "caf\xC3\xA9", "caf\xC3\xA9", {}},
                      LineCase{"BackspaceRemovesATwoByteCharacter", "\xC3\xA9\x7F", "", {}},
                      LineCase{
                          "BackspaceRemovesAFourByteCharacter", "a\xF0\x9F\x98\x80\x7F", "a", {}},
                      LineCase{"BackspaceRemovesAnInvalidByte", "a\xC3\x7F", "a", {}},
                      LineCase{"BackspaceRemovesOneByteOfACutSequence", "\xE2\x82\x7F", "\xE2", {}},
                      LineCase{"BackspaceOnAnEmptyLine",
                               "\x7F\x7F"
                               "a",
                               "a",
                               {}},
                      LineCase{"ArrowKeysLeaveNoTrace", "ab\x1b[D\x1b[A\x1bOCc", "abc", {}},
                      LineCase{"CtrlUEmptiesTheLine", "abc\x15xy", "xy", {}},
                      LineCase{"EnterFinishesTheLine", "hi\rthere", "there", {"hi"}},
                      LineCase{"CrLfIsOneLineEnd", "a\r\nb\n", "", {"a", "b"}},
                      LineCase{"EmptyLinesAreLines", "\r\r", "", {"", ""}},
                      LineCase{"CtrlDOnAHalfLineDoesNothing",
                               "ab\x04"
                               "c",
                               "abc",
                               {}},
                      LineCase{"TabStaysInTheLine", "a\tb", "a\tb", {}},
                      // The lead byte showed as an escape and the stray continuation byte
                      // after the bell as another; together they are the character.
                      LineCase{"StrayBytesThatMakeACharacterAreOne", "\xC3\x07\xA9\x7F", "", {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The exact bytes are compared, so a change in how the editor draws shows up here even where the
// screen would look the same.
struct ScreenCase {
    const char* name;
    std::string before;  // typed first, its screen output not checked
    std::string typed;
    std::string screen;
};

class WhatShows : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(WhatShows, OnTheScreen)
{
    Terminal terminal;
    // Same Terminal for both steps: the text typed first sets the column that tabs and Backspace
    // start from.
    terminal.Type(GetParam().before);
    EXPECT_EQ(terminal.Type(GetParam().typed), GetParam().screen);
}

// Tab stops are eight columns apart: after "ab" a tab fills columns 2 to 7, six spaces, and
// Backspace rubs out the same six. An invalid byte shows as a backslash, x and two digits, so it
// takes four. Where a wide or combining character goes, the row is cleared and drawn again instead
// of rubbed out. In the last case the escape of C3 took four columns and the joined character
// takes one, which needs a redraw as well.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, WhatShows,
    ::testing::Values(
        ScreenCase{"TextEchoes", "", "hi \xC3\xA9", "hi \xC3\xA9"},
        ScreenCase{"InvalidByteEchoesEscaped", "", "\xC3z", "\\xC3z"},
        ScreenCase{"BackspaceRubsOut", "ab", "\x7F", RUB_OUT},
        ScreenCase{"BackspaceRubsOutAnEscapedByte", "a\xFF", "\x7F", Repeat(RUB_OUT, 4)},
        ScreenCase{"BackspaceOnAnEmptyLineShowsNothing", "", "\x7F", ""},
        ScreenCase{"TabShowsAsSpacesToTheNextStop", "ab", "\tc", "      c"},
        ScreenCase{"BackspaceOverATab", "ab\t", "\x7F", Repeat(RUB_OUT, 6)},
        ScreenCase{"EnterEndsTheRow", "ab", "\r", "\r\n"},
        ScreenCase{"CtrlUClearsTheRow", "abc", "\x15", "\r" + CLEAR},
        ScreenCase{"CtrlUOnAnEmptyLineShowsNothing", "", "\x15", ""},
        ScreenCase{"ArrowMovesTheCursorOnly", "ab", "\x1b[D", "\x1b[1D"},
        ScreenCase{"UpWithNoHistoryShowsNothing", "ab", "\x1b[A", ""},
        // A combining accent has no column of its own and goes with the
        // letter under it.
        ScreenCase{"BackspaceOverACombiningAccent", "ae\xCC\x81", "\x7F", "\r" + CLEAR + "a"},
        ScreenCase{"BackspaceOverAWideCharacter", "a\xE6\x97\xA5", "\x7F", "\r" + CLEAR + "a"},
        ScreenCase{"StrayBytesThatMakeACharacterRedraw", "\xC3\x07", "\xA9",
                   "\r" + CLEAR + "\xC3\xA9"}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

// Keys that TerminalKeys never gives, from another source: still shown so
// that they cannot act on the terminal.
TEST(LineEditor, ControlCharactersInTextShowEscaped)
{
    Terminal terminal;
    // A control character shows as a caret and the character 0x40 above it: 0x07 becomes ^G, 0x1B
    // becomes ^[. C2 9B is U+009B, which some terminals take as the start of a sequence, so its
    // bytes are written as escapes.
    EXPECT_EQ(terminal.Press({Text("\x07"), Text("\x1b"), Text("\xC2\x9B")}), "^G^[\\xC2\\x9B");
    // Escaping is for the screen alone; the line keeps the bytes as they came.
    EXPECT_EQ(terminal.editor.Line(), "\x07\x1b\xC2\x9B");
}

TEST(LineEditor, CtrlDOnAnEmptyLineEndsTheInput)
{
    Terminal terminal;
    // Sends a line first, so that the empty line met by Ctrl-D comes after one already sent.
    terminal.Type("a\r");
    // Ctrl-D itself shows nothing, and b is not pressed any more. The literal is in two parts
    // because "\x04b" would be the single character 0x4B.
    EXPECT_EQ(terminal.Type("\x04"
                            "b"),
              "");
    EXPECT_FALSE(terminal.open);
    EXPECT_EQ(terminal.lines, std::vector<std::string>{"a"});
}

// What a Ctrl-Z leads to, depending on the keys around it.
struct CtrlZCase {
    const char* name;
    // Keys and not bytes, because TerminalKeys gives no key for 0x1A; ConsoleKeys is the decoder
    // that gives CtrlZ.
    std::vector<Key> keys;
    bool open;
    std::string line;
    std::vector<std::string> lines;
    std::string screen;
};

class CtrlZ : public ::testing::TestWithParam<CtrlZCase> {};

TEST_P(CtrlZ, EndsTheInputOnlyWithEnterOnAnEmptyLine)
{
    Terminal terminal;
    // Comes first because it does the pressing; the checks below look at the state it leaves.
    EXPECT_EQ(terminal.Press(GetParam().keys), GetParam().screen);
    EXPECT_EQ(terminal.open, GetParam().open);
    EXPECT_EQ(terminal.editor.Line(), GetParam().line);
    EXPECT_EQ(terminal.lines, GetParam().lines);
}

// On an empty line Ctrl-Z shows a two-column mark that is not part of the line. Enter right after
// it ends the input and sends nothing. Text or Backspace first rubs the mark out, two columns, and
// Ctrl-U clears the row; the input then goes on, and Enter sends "a" or an empty line. After text,
// Ctrl-Z does nothing, so "a" is sent as usual.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, CtrlZ,
    ::testing::Values(CtrlZCase{"ThenEnter", {CTRL_Z, ENTER, Text("x")}, false, "", {}, "^Z\r\n"},
                      CtrlZCase{"ThenText",
                                {CTRL_Z, Text("a"), ENTER},
                                true,
                                "",
                                {"a"},
                                "^Z" + Repeat(RUB_OUT, 2) + "a\r\n"},
                      CtrlZCase{"ThenBackspace",
                                {CTRL_Z, Key{Key::Kind::Backspace, {}}, ENTER},
                                true,
                                "",
                                {""},
                                "^Z" + Repeat(RUB_OUT, 2) + "\r\n"},
                      CtrlZCase{"ThenCtrlU",
                                {CTRL_Z, Key{Key::Kind::ClearLine, {}}, ENTER},
                                true,
                                "",
                                {""},
                                "^Z\r" + CLEAR + "\r\n"},
                      CtrlZCase{"AfterText", {Text("a"), CTRL_Z, ENTER}, true, "", {"a"}, "a\r\n"},
                      CtrlZCase{"TwiceShowsOnce", {CTRL_Z, CTRL_Z}, true, "", {}, "^Z"}),
    [](const ::testing::TestParamInfo<CtrlZCase>& info) { return info.param.name; });

// How many rows a line of n columns reaches down at width 10, seen in how
// far Ctrl-U goes up before clearing. The terminal holds the wrap back
// after a full row: a line of exactly 10 or 20 leaves the cursor on its
// last full row.
struct RowsCase {
    std::string typed;
    // The whole output expected from Ctrl-U, with the number of rows it goes up.
    std::string clear;
};

class LongLine : public ::testing::TestWithParam<RowsCase> {};

TEST_P(LongLine, IsClearedFromItsFirstRow)
{
    Terminal terminal(10);
    terminal.Type(GetParam().typed);
    // Ctrl-U can clear from the first row only if the editor counted the rows while the text was
    // typed, since it cannot ask the terminal.
    EXPECT_EQ(terminal.Type("\x15"), GetParam().clear);
    EXPECT_EQ(terminal.editor.Line(), "");
}

// Moves the cursor up one or two rows and leaves its column, so a "\r" goes with it.
const std::string UP_1 = "\x1b[1A", UP_2 = "\x1b[2A";

// For characters of one column the rows to go up are (n - 1) / 10: 0 for 10 columns, 1 for 11 and
// for 20, 2 for 21. Two escaped bytes and "ab" make 4 + 4 + 2 = 10, still one row; three escaped
// bytes make 12, two rows. Five wide characters fill a row exactly, but four and an "a" take 9,
// and the next one needs two columns where one is left.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, LongLine,
    ::testing::Values(RowsCase{"a", "\r" + CLEAR}, RowsCase{std::string(9, 'a'), "\r" + CLEAR},
                      RowsCase{std::string(10, 'a'), "\r" + CLEAR},
                      RowsCase{std::string(11, 'a'), "\r" + UP_1 + CLEAR},
                      RowsCase{std::string(20, 'a'), "\r" + UP_1 + CLEAR},
                      RowsCase{std::string(21, 'a'), "\r" + UP_2 + CLEAR},
                      // escaped bytes take 4 columns each
                      RowsCase{"\xFF\xFF"
                               "ab",
                               "\r" + CLEAR},
                      RowsCase{"\xFF\xFF\xFF", "\r" + UP_1 + CLEAR},
                      // wide characters take 2; one that
                      // does not fit in the last column
                      // goes to the next row
                      RowsCase{Repeat("\xE6\x97\xA5", 5), "\r" + CLEAR},
                      RowsCase{Repeat("\xE6\x97\xA5", 4) + "a\xE6\x97\xA5", "\r" + UP_1 + CLEAR},
                      // a combining accent takes none
                      RowsCase{"abcdefghi\xCC\x81j", "\r" + CLEAR}));

TEST(LineEditor, BackspaceAcrossARowBoundaryRedrawsFromTheFirstRow)
{
    Terminal terminal(10);
    // Twelve columns at width 10: ten on the first row, k and l on the second, the cursor behind
    // the l.
    terminal.Type("abcdefghijkl");
    EXPECT_EQ(terminal.Type("\x7F"), RUB_OUT);
    // Removing the k puts the end of the line back on the first row. Backspace characters do not
    // lead up a row, so the editor goes up, clears and writes the ten characters again.
    EXPECT_EQ(terminal.Type("\x7F"), "\r" + UP_1 + CLEAR + "abcdefghij");
    // The row is full and the wrap held back: rubbing out in place would
    // depend on how the terminal backs out of it.
    EXPECT_EQ(terminal.Type("\x7F"), "\r" + CLEAR + "abcdefghi");
    // The cursor stood after nine characters, inside the row, so plain rubbing out works again.
    EXPECT_EQ(terminal.Type("\x7F"), RUB_OUT);
    EXPECT_EQ(terminal.editor.Line(), "abcdefgh");
}

TEST(LineEditor, MessageShowsAboveTheHalfTypedLine)
{
    Terminal terminal;
    terminal.Type("hel");
    // The half-typed line is wiped, the message takes its row, and the line is written again on
    // the row below.
    EXPECT_EQ(terminal.Show("bob: hi"), "\r" + CLEAR + "bob: hi\r\nhel");
    EXPECT_EQ(terminal.editor.Line(), "hel");
    // The line goes on where it was.
    EXPECT_EQ(terminal.Type("lo\r"), "lo\r\n");
    EXPECT_EQ(terminal.lines, std::vector<std::string>{"hello"});
}

TEST(LineEditor, MessageWithNothingTypedIsJustItsRow)
{
    Terminal terminal;
    // With no line on the screen there is nothing to wipe, so neither "\r" nor the clear is sent.
    EXPECT_EQ(terminal.Show("bob: hi"), "bob: hi\r\n");
    // Each line end of the message becomes CR LF, since a line feed alone moves down without going
    // back to the first column.
    EXPECT_EQ(terminal.Show("one\ntwo"), "one\r\ntwo\r\n");
}

TEST(LineEditor, MessageAboveALongLineClearsAllItsRows)
{
    Terminal terminal(10);
    // Fourteen letters and an escape of four columns make 18, so the line takes two rows at width
    // 10 and the clear has to start one row up.
    terminal.Type("abcdefghijklmn\xFF");
    // These rows must not enter the editor's count: the line starts on a new row after the
    // message, and the Ctrl-U below still goes up by one.
    std::string message(25, 'm');  // three rows of its own
    EXPECT_EQ(terminal.Show(message + "\nx"),
              "\r" + UP_1 + CLEAR + message + "\r\nx\r\n" + "abcdefghijklmn\\xFF");
    // The line's rows are the same after it as before.
    EXPECT_EQ(terminal.Type("\x15"), "\r" + UP_1 + CLEAR);
}

TEST(LineEditor, MessageAboveAPendingCtrlZKeepsTheMark)
{
    Terminal terminal;
    terminal.Press({CTRL_Z});
    // The mark is wiped and drawn again like typed text, and the pending state stays with it: the
    // Enter that follows ends the input.
    EXPECT_EQ(terminal.Show("m"), "\r" + CLEAR + "m\r\n^Z");
    terminal.Press({ENTER});
    EXPECT_FALSE(terminal.open);
}

TEST(LineEditor, DrawnAgainFromTheCursorsRowAfterOthersWrote)
{
    Terminal terminal(10);
    std::string screen;
    terminal.editor.DrawAgain(screen);
    EXPECT_EQ(screen, "") << "nothing typed, nothing to draw";
    terminal.Type("abcdefghijkl");
    terminal.editor.DrawAgain(screen);
    // No move up here, though the line takes two rows: the rows above now hold what others wrote,
    // and going up would erase it. The line is drawn from the row the cursor is on.
    EXPECT_EQ(screen, "\r" + CLEAR + "abcdefghijkl");
    // The cursor is counted from the new start: a clear goes back one row.
    EXPECT_EQ(terminal.Type("\x15"), "\r" + UP_1 + CLEAR);
}

TEST(LineEditor, NewWidthCountsTheRowsAgain)
{
    Terminal terminal(10);
    // Two rows at width 10, so Ctrl-U would go up one; at width 20 the same 15 columns are one row
    // and it goes up none.
    terminal.Type(std::string(15, 'a'));
    terminal.editor.SetColumns(0);  // width unknown: the last one stays
    terminal.editor.SetColumns(20);
    EXPECT_EQ(terminal.Type("\x15"), "\r" + CLEAR);
}

// A terminal screen as xterm keeps it, for what the editor writes: text
// (the few wide and combining characters the cases use), CR, LF, BS and
// the cursor moves and clear it sends. After a row's last column the
// cursor stays there until the next character wraps it.
class Screen {
public:
    // Starts as one blank row and grows downwards without limit; it does not scroll, so a row
    // keeps its number. A cell is a string and not a char, because it may hold a character of
    // several bytes together with its combining marks.
    explicit Screen(int columns) : columns(columns), rows(1, Cells(columns, " ")) {}

    // Expects whole characters and whole sequences in each call, since it keeps no unfinished
    // bytes for the next one.
    void Write(std::string_view bytes)
    {
        // The loop does not advance by itself: each branch moves past what it consumed, one byte,
        // a character or a sequence.
        for (std::size_t at = 0; at < bytes.size();) {
            char c = bytes[at];
            if (c == '\x1b') {
                // The first of these letters ends the sequence, as the bracket and digits before
                // it are not among them. A new sequence in the editor needs its final letter here
                // and a case in Sequence.
                std::size_t end = bytes.find_first_of("ABCDJ", at);
                // On failure this returns from Write, which works because the function returns
                // void; the lines below can rely on a valid end.
                ASSERT_NE(end, std::string_view::npos) << "unknown sequence";
                // Skips the Esc and the bracket: in "\x1b[12A" the end is at offset 4, so 4 - 2 =
                // 2 characters are taken, "12".
                std::string parameter(bytes.substr(at + 2, end - at - 2));
                // A move without a number counts as 1. The clear passes through here too, but
                // Sequence does not use its count.
                Sequence(bytes[end], parameter.empty() ? 1 : std::stoi(parameter));
                at = end + 1;
            } else if (c == '\r') {
                column = 0;
                pending = false;
                ++at;
            } else if (c == '\n') {
                // Moves down and keeps the column, as a terminal in raw mode does, so a missing
                // "\r" in the editor's output would show.
                Down(1);
                ++at;
            } else if (c == '\b') {
                // Stops at the first column and does not go back to the row above.
                column = std::max(column - 1, 0);
                pending = false;
                ++at;
            } else {
                // The lead byte gives the length: E6 & F0 is E0, so three bytes. This needs valid
                // UTF-8, which holds as the editor writes stray bytes as ASCII escapes.
                std::size_t length = (c & 0x80) == 0      ? 1
                                     : (c & 0xE0) == 0xC0 ? 2
                                     : (c & 0xF0) == 0xE0 ? 3
                                                          : 4;
                Glyph(std::string(bytes.substr(at, length)));
                at += length;
            }
        }
    }

    // The rows from the first with something on it, trailing spaces gone.
    std::vector<std::string> Text() const
    {
        std::vector<std::string> text;
        for (const Cells& row : rows) {
            std::string joined;
            for (const std::string& cell : row)
                joined += cell;
            // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the row
            // becomes an empty string. Spaces that were typed at the end are cut too.
            text.push_back(joined.substr(0, joined.find_last_not_of(' ') + 1));
        }
        return text;
    }
    // Counted from the first row ever written, so rows of lines already sent are included.
    std::size_t Row() const { return row; }
    // The column, `columns` while a wrap is held back.
    int Column() const { return pending ? columns : column; }

private:
    using Cells = std::vector<std::string>;

    // Knows the wide and combining characters of these cases alone; another one used in a new case
    // counts as one column until it is added here.
    static int Width(const std::string& glyph)
    {
        if (glyph == "\xE6\x97\xA5" || glyph == "\xE6\x9C\xAC" || glyph == "\xE8\xAA\x9E" ||
            glyph == "\xF0\x9F\x98\x80")
            return 2;
        return glyph == "\xCC\x81" ? 0 : 1;
    }

    // Writes one character at the cursor. The wrap is done before writing and not after, which is
    // what leaves the cursor on a row that has just become full.
    void Glyph(const std::string& glyph)
    {
        int width = Width(glyph);
        if (width == 0) {
            // A combining mark joins the character before the cursor. While a wrap is held back
            // the cursor still stands on that last character, so no step back is taken.
            rows[row][std::max(column - (pending ? 0 : 1), 0)] += glyph;
            return;
        }
        // Besides a held wrap, a wide character that meets one free column wraps as well: at
        // column 9 of 10, 9 + 2 is more than 10.
        if (pending || column + width > columns) {
            Down(1);
            column = 0;
            pending = false;
        }
        rows[row][column] = glyph;
        // The right half holds an empty string, so joining the cells gives the character once
        // while the cell numbers still match the columns.
        if (width == 2)
            rows[row][column + 1] = "";
        column += width;
        // Keeps column within the row, so it can be used as an index; pending records that the
        // next character belongs to the next row.
        if (column == columns) {
            column = columns - 1;
            pending = true;
        }
    }

    // Adds blank rows as needed, so that row always has a row behind it.
    void Down(int count)
    {
        row += count;
        while (rows.size() <= row)
            rows.emplace_back(columns, " ");
        pending = false;
    }

    void Sequence(char final, int count)
    {
        // A cursor move ends the held wrap. The count then starts from the last column: one step
        // left after ten characters at width 10 goes to column 8.
        pending = false;
        switch (final) {
            case 'A': row -= std::min<std::size_t>(row, count); break;
            case 'B': Down(count); break;
            case 'C': column = std::min(column + count, columns - 1); break;
            case 'D': column = std::max(column - count, 0); break;
            // Blanks from the cursor to the end of its row and drops the rows below, so Text does
            // not return them any more.
            case 'J':
                for (int c = column; c < columns; ++c)
                    rows[row][c] = " ";
                rows.resize(row + 1);
                break;
        }
    }

    int columns;
    std::vector<Cells> rows;
    std::size_t row = 0;
    int column = 0;
    // True when the row is full and the cursor waits on its last column; column is then columns -
    // 1, while Column() reports columns.
    bool pending = false;
};

// Bytes as a terminal sends them, to be joined into typed text. Inside the unnamed namespace they
// do not clash with the Key constants of the same names in the decoder tests.
const std::string HOME = "\x01", END = "\x05", LEFT = "\x1b[D", RIGHT = "\x1b[C",
                  CTRL_LEFT = "\x1b[1;5D", CTRL_RIGHT = "\x1b[1;5C", DEL = "\x1b[3~", UP = "\x1b[A",
                  DOWN = "\x1b[B", BACKSPACE = "\x7F";

std::string Times(int count, const std::string& key)
{
    return Repeat(key, count);
}

struct EditCase {
    const char* name;
    std::string typed;
    std::string line;
    // May equal the width: 10 at width 10 means a full row with the wrap held back.
    int column;           // where the cursor stands on its row
    std::size_t row = 0;  // and that row
    int columns = 80;
    // The lines that Enter sends; the last three members have defaults, so most rows leave them
    // out.
    std::vector<std::string> sent = {};
};

class Editing : public ::testing::TestWithParam<EditCase> {};

// The line and the cursor come out as the keys say, and the screen shows
// that line with its cursor there.
TEST_P(Editing, PutsTheLineAndTheCursorWhereTheKeysSay)
{
    const EditCase& edit = GetParam();
    Terminal terminal(edit.columns);
    // Must be as wide as the Terminal, or the two wrap at different places and the comparison
    // means nothing.
    Screen screen(edit.columns);
    screen.Write(terminal.Type(edit.typed));
    EXPECT_EQ(terminal.editor.Line(), edit.line);
    EXPECT_EQ(terminal.lines, edit.sent);
    EXPECT_EQ(terminal.editor.CursorColumn(), edit.column);
    EXPECT_EQ(terminal.editor.CursorRow(), edit.row);
    // The editor's own count was checked above; this is where its output really put the cursor. If
    // they differ, the next redraw would start from a wrong place.
    EXPECT_EQ(screen.Column(), edit.column);
    std::vector<std::string> rows = screen.Text();
    ASSERT_GE(rows.size(), edit.row + 1);
    // Each line sent stays on a row of its own above.
    EXPECT_EQ(screen.Row(), terminal.lines.size() + edit.row);
    // Skips the rows of sent lines, one row each, and joins the rest without a separator, as
    // wrapping adds nothing to the line. The cell left blank before a wide character that wraps is
    // trimmed by Text: "abcd" and the character below it join up correctly.
    std::string shown;
    for (std::size_t i = terminal.lines.size(); i < rows.size(); ++i)
        shown += rows[i];
    // Trimmed in the same way as the rows of the screen, since a line such as "one " looks there
    // like "one".
    EXPECT_EQ(shown, edit.line.substr(0, edit.line.find_last_not_of(' ') + 1));
}

const std::string NIHONGO = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three wide characters
const std::string NI = "\xE6\x97\xA5", HON = "\xE6\x9C\xAC", GO = "\xE8\xAA\x9E";
const std::string ACUTE = "\xCC\x81";  // combining

// Word moves and word cuts differ at punctuation: Ctrl-Right stops behind "two" in "two;", but
// Ctrl-W takes "two.x" whole, with the spaces after it. In the Alt-b case two moves back reach
// column 6, before "beta"; "new " brings the cursor to 10, Alt-f to 14 and "!" to 15. For Ctrl-Y
// the cut "two" is put back at the start of "one ", with the cursor behind it at 3.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, Editing,
    ::testing::Values(
        EditCase{"HomeThenRight", "helo world" + HOME + Times(3, RIGHT) + "l", "hello world", 4},
        EditCase{"CtrlAAndCtrlE", "middle\x01<\x05>", "<middle>", 8},
        EditCase{"BackspaceMidLine", "abc" + Times(2, LEFT) + BACKSPACE, "bc", 0},
        EditCase{"DeleteUnderTheCursor", "abc" + HOME + DEL, "bc", 0},
        EditCase{"CtrlDMidLineDeletes", "abc\x01\x04", "bc", 0},
        EditCase{"CtrlWTakesAWord",
                 "one two three\x17"
                 "four",
                 "one two four", 12},
        EditCase{"CtrlWTakesSpacesThenTheWord", "one two.x  \x17", "one ", 4},
        EditCase{"AltBackspaceTakesAWord", "one two\x1b\x7F", "one ", 4},
        EditCase{"CtrlKTakesTheRest", "keep this cut" + Times(4, LEFT) + "\x0B", "keep this", 9},
        EditCase{"CtrlUTakesWhatIsBefore", "hello world" + Times(5, LEFT) + "\x15", "world", 0},
        EditCase{"CtrlYPutsBackTheLastCut", "one two\x17\x01\x19", "twoone ", 3},
        EditCase{"CtrlYWithNothingCut", "ab\x19", "ab", 2},
        EditCase{"AltBAndAltF",
                 "alpha beta gamma\x1b"
                 "b\x1b"
                 "bnew \x1b"
                 "f!",
                 "alpha new beta! gamma", 15},
        EditCase{"CtrlArrowsByWords", "one, two; three" + CTRL_LEFT + CTRL_LEFT + CTRL_RIGHT + "X",
                 "one, twoX; three", 9},
        EditCase{"WordMovesStopAtTheEnds",
                 "a b" + Times(3, CTRL_LEFT) + "<" + Times(3, CTRL_RIGHT) + ">", "<a b>", 5},
        EditCase{"LeftAndRightStopAtTheEnds", "ab" + Times(3, LEFT) + "<" + Times(3, RIGHT) + ">",
                 "<ab>", 4},
        EditCase{"WideCharacterBackspace", NIHONGO + LEFT + BACKSPACE, NI + GO, 2},
        EditCase{"CursorAfterAWideCharacter", NI + HON + HOME + RIGHT, NI + HON, 2},
        EditCase{"CombiningMarkIsPartOfItsStep", "ae" + ACUTE + "x" + LEFT + LEFT + "<",
                 "a<e" + ACUTE + "x", 2},
        EditCase{"DeleteTakesTheMarkWithItsLetter", "e" + ACUTE + "x" + HOME + DEL, "x", 0},
        EditCase{"TextTypedMidLine", "ac" + LEFT + "b", "abc", 2},
        EditCase{"EnterMidLineSendsTheWholeLine", "abc" + LEFT + "\r", "", 0, 0, 80, {"abc"}},
        // At 10 columns: the cursor goes down a row and back up.
        EditCase{"RightAcrossARow", "abcdefghijkl" + HOME + Times(10, RIGHT), "abcdefghijkl", 0, 1,
                 10},
        EditCase{"LeftAcrossARow", "abcdefghijkl" + Times(3, LEFT), "abcdefghijkl", 9, 0, 10},
        EditCase{"InsertOnTheFirstRowOfTwo", "abcdefghijkl" + HOME + "X", "Xabcdefghijkl", 1, 0,
                 10},
        EditCase{"FullRowHoldsTheWrap", "abcdefghij", "abcdefghij", 10, 0, 10},
        EditCase{"EndOfAFullRowAgain", "abcdefghij" + HOME + END, "abcdefghij", 10, 0, 10},
        // A wide character that does not fit at a row's end starts the next.
        EditCase{"WideCharacterOnTheNextRow", "abcd" + NI + LEFT, "abcd" + NI, 0, 1, 5}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

struct HistoryCase {
    const char* name;
    // Lines to send, each ended by \r, then the keys that walk through them.
    std::string typed;
    std::string line;
};

class History : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(History, WalksTheLinesSent)
{
    Terminal terminal;
    Screen screen(80);
    screen.Write(terminal.Type(GetParam().typed));
    EXPECT_EQ(terminal.editor.Line(), GetParam().line);
    // The last row is the line being edited, so leftovers of a longer line shown before would be
    // seen here.
    EXPECT_EQ(screen.Text().back(), GetParam().line);
}

// "one\r\rone\rtwo\r\rtwo\r" leaves two entries, one and two, because an empty line and a repeat
// of the newest entry add nothing; two steps up reach "one". Editing a recalled line does not
// touch its entry: after "one!" is sent, "one" is still behind it. An edit that was not sent is
// gone once Up and Down have left the entry and come back to it.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, History,
    ::testing::Values(
        HistoryCase{"NewestFirst", "one\rtwo\r" + UP, "two"},
        HistoryCase{"ThenOlder", "one\rtwo\r" + UP + UP, "one"},
        HistoryCase{"StopsAtTheOldest", "one\rtwo\r" + Times(3, UP), "one"},
        HistoryCase{"TheLineBeingTypedIsKept", "one\rdraft" + UP + DOWN, "draft"},
        HistoryCase{"DownAtTheNewestDoesNothing", "one\rdraft" + DOWN, "draft"},
        HistoryCase{"EmptyLinesAndRepeatsAreNotAdded", "one\r\rone\rtwo\r\rtwo\r" + UP + UP, "one"},
        HistoryCase{"ARecalledLineIsACopy", "one\r" + UP + "!\r" + UP + UP, "one"},
        HistoryCase{"ItsEditIsANewEntry", "one\r" + UP + "!\r" + UP, "one!"},
        HistoryCase{"WalkingUpFromAnEditedLine", "one\rtwo\r" + UP + "X" + UP + DOWN, "two"}),
    [](const ::testing::TestParamInfo<HistoryCase>& info) { return info.param.name; });

TEST(LineEditor, HistoryKeepsTheNewestLines)
{
    Terminal terminal;
    // One line more than the history holds, numbered from 0, so that exactly the oldest has to go.
    const int sent = static_cast<int>(LineEditor::HISTORY_LIMIT) + 1;
    for (int i = 0; i < sent; ++i)
        terminal.Type(std::to_string(i) + "\r");
    // More steps than there are entries: the walk stops at the oldest one kept, which is "1".
    terminal.Type(Times(sent + 1, UP));
    EXPECT_EQ(terminal.editor.Line(), "1");
}

// What arrives shows above the line, which stays with its cursor where it
// was, on one row or several.
TEST(LineEditor, MessageLeavesTheCursorMidLine)
{
    // Four steps back from twelve characters is column 8 of the first row at both widths. At width
    // 10 the line ends on the second row, so after redrawing it the editor must also bring the
    // cursor back up.
    for (int columns : {80, 10}) {
        SCOPED_TRACE(columns);
        Terminal terminal(columns);
        Screen screen(columns);
        screen.Write(terminal.Type("abcdefghijkl" + Times(4, LEFT)));
        // Taken before the message, as the position that must still hold after it.
        const std::size_t row = terminal.editor.CursorRow();
        const int column = terminal.editor.CursorColumn();
        screen.Write(terminal.Show("bob: hi"));
        EXPECT_EQ(terminal.editor.CursorRow(), row);
        EXPECT_EQ(screen.Column(), column);
        std::vector<std::string> rows = screen.Text();
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0], "bob: hi");
        // The message takes one row, so the line now starts at row 1 of the screen.
        EXPECT_EQ(screen.Row(), 1 + row);
        // Typing shows that the editor and the screen still agree on the place: the X goes in
        // after eight characters, between h and i.
        screen.Write(terminal.Type("X"));
        EXPECT_EQ(terminal.editor.Line(), "abcdefghXijkl");
    }
}

}  // namespace
