#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Keys.h"
#include "LineEditor.h"

namespace {

const std::string CLEAR = "\x1b[J";
const std::string RUB_OUT = "\b \b";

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
    explicit Terminal(int columns = 80) : editor(columns) {}

    // What the screen got for the bytes; stops at the key that ends the input.
    std::string Type(const std::string& bytes)
    {
        std::vector<Key> keys;
        terminal.Feed(bytes.data(), bytes.size(), TerminalKeys::Clock::time_point{}, keys);
        return Press(keys);
    }

    std::string Press(const std::vector<Key>& keys)
    {
        std::string screen;
        for (const Key& key : keys) {
            if (!editor.Press(key, screen, lines)) {
                open = false;
                break;
            }
        }
        return screen;
    }

    std::string Show(std::string_view message) const
    {
        std::string screen;
        editor.ShowAbove(message, screen);
        return screen;
    }

    LineEditor editor;
    TerminalKeys terminal;
    std::vector<std::string> lines;
    bool open = true;
};

Key Text(std::string text)
{
    return Key{Key::Kind::Text, std::move(text)};
}
const Key ENTER{Key::Kind::Enter, {}};
const Key CTRL_Z{Key::Kind::CtrlZ, {}};

struct LineCase {
    const char* name;
    std::string typed;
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
    EXPECT_TRUE(terminal.open);
}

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
    terminal.Type(GetParam().before);
    EXPECT_EQ(terminal.Type(GetParam().typed), GetParam().screen);
}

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
    EXPECT_EQ(terminal.Press({Text("\x07"), Text("\x1b"), Text("\xC2\x9B")}), "^G^[\\xC2\\x9B");
    EXPECT_EQ(terminal.editor.Line(), "\x07\x1b\xC2\x9B");
}

TEST(LineEditor, CtrlDOnAnEmptyLineEndsTheInput)
{
    Terminal terminal;
    terminal.Type("a\r");
    EXPECT_EQ(terminal.Type("\x04"
                            "b"),
              "");
    EXPECT_FALSE(terminal.open);
    EXPECT_EQ(terminal.lines, std::vector<std::string>{"a"});
}

struct CtrlZCase {
    const char* name;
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
    EXPECT_EQ(terminal.Press(GetParam().keys), GetParam().screen);
    EXPECT_EQ(terminal.open, GetParam().open);
    EXPECT_EQ(terminal.editor.Line(), GetParam().line);
    EXPECT_EQ(terminal.lines, GetParam().lines);
}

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
    std::string clear;
};

class LongLine : public ::testing::TestWithParam<RowsCase> {};

TEST_P(LongLine, IsClearedFromItsFirstRow)
{
    Terminal terminal(10);
    terminal.Type(GetParam().typed);
    EXPECT_EQ(terminal.Type("\x15"), GetParam().clear);
    EXPECT_EQ(terminal.editor.Line(), "");
}

const std::string UP_1 = "\x1b[1A", UP_2 = "\x1b[2A";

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
    terminal.Type("abcdefghijkl");
    EXPECT_EQ(terminal.Type("\x7F"), RUB_OUT);
    EXPECT_EQ(terminal.Type("\x7F"), "\r" + UP_1 + CLEAR + "abcdefghij");
    // The row is full and the wrap held back: rubbing out in place would
    // depend on how the terminal backs out of it.
    EXPECT_EQ(terminal.Type("\x7F"), "\r" + CLEAR + "abcdefghi");
    EXPECT_EQ(terminal.Type("\x7F"), RUB_OUT);
    EXPECT_EQ(terminal.editor.Line(), "abcdefgh");
}

TEST(LineEditor, MessageShowsAboveTheHalfTypedLine)
{
    Terminal terminal;
    terminal.Type("hel");
    EXPECT_EQ(terminal.Show("bob: hi"), "\r" + CLEAR + "bob: hi\r\nhel");
    EXPECT_EQ(terminal.editor.Line(), "hel");
    // The line goes on where it was.
    EXPECT_EQ(terminal.Type("lo\r"), "lo\r\n");
    EXPECT_EQ(terminal.lines, std::vector<std::string>{"hello"});
}

TEST(LineEditor, MessageWithNothingTypedIsJustItsRow)
{
    Terminal terminal;
    EXPECT_EQ(terminal.Show("bob: hi"), "bob: hi\r\n");
    EXPECT_EQ(terminal.Show("one\ntwo"), "one\r\ntwo\r\n");
}

TEST(LineEditor, MessageAboveALongLineClearsAllItsRows)
{
    Terminal terminal(10);
    terminal.Type("abcdefghijklmn\xFF");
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
    EXPECT_EQ(screen, "\r" + CLEAR + "abcdefghijkl");
    // The cursor is counted from the new start: a clear goes back one row.
    EXPECT_EQ(terminal.Type("\x15"), "\r" + UP_1 + CLEAR);
}

TEST(LineEditor, NewWidthCountsTheRowsAgain)
{
    Terminal terminal(10);
    terminal.Type(std::string(15, 'a'));
    terminal.editor.SetColumns(0);  // width unknown: the last one stays
    terminal.editor.SetColumns(20);
    EXPECT_EQ(terminal.Type("\x15"), "\r" + CLEAR);
}

}  // namespace
