/*
 * Checks that two decoders turn raw input into the right Key values: TerminalKeys from a
 * terminal's bytes, ConsoleKeys from console key records. Each test builds a fresh decoder, feeds
 * it input with a time, and compares the vector the decoder appends to with the expected keys. The
 * decoders hold unfinished input between Feed calls, so the order and the times of the calls are
 * part of a test. Most of the checking is in two tables of cases; the tests outside them cover
 * what a table row cannot say, such as time passing between reads.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Keys.h"

// Keys in a failure message: their kind, and a Text key's bytes.
static void PrintTo(const Key& key, std::ostream* out)
{
    // The kind's numeric value is the index, so the names must stand in the order of the Key::Kind
    // values. A kind added in the middle needs its name at the same place here, or the later kinds
    // print under a wrong name.
    const char* names[] = {"Text",    "Backspace", "Delete",  "Enter",      "Left",
                           "Right",   "Home",      "End",     "WordLeft",   "WordRight",
                           "Up",      "Down",      "CutWord", "CutToEnd",   "ClearLine",
                           "PutBack", "Redraw",    "Resized", "EndOfInput", "CtrlZ"};
    *out << names[static_cast<int>(key.kind)];
    // PrintToString quotes the bytes and escapes those that are not printable, so a lone lead byte
    // shows as Text "\xC3" and not as broken output.
    if (key.kind == Key::Kind::Text)
        *out << ' ' << ::testing::PrintToString(key.text);
}

namespace {

// One Text key holds one character, or one byte that is part of none: "hi!" is expected as three
// keys, not one.
Key Text(std::string text)
{
    return Key{Key::Kind::Text, std::move(text)};
}
// Keys other than Text are told apart by their kind alone; the empty braces leave their text
// empty.
const Key BACKSPACE{Key::Kind::Backspace, {}};
const Key ENTER{Key::Kind::Enter, {}};
const Key CLEAR_LINE{Key::Kind::ClearLine, {}};
const Key END_OF_INPUT{Key::Kind::EndOfInput, {}};
const Key CTRL_Z{Key::Kind::CtrlZ, {}};
// The Windows headers define a macro named DELETE, as they do for the VK_ names further down, so
// including windows.h above these lines would break them.
const Key DELETE{Key::Kind::Delete, {}};
const Key LEFT{Key::Kind::Left, {}}, RIGHT{Key::Kind::Right, {}};
const Key HOME{Key::Kind::Home, {}}, END{Key::Kind::End, {}};
const Key WORD_LEFT{Key::Kind::WordLeft, {}}, WORD_RIGHT{Key::Kind::WordRight, {}};
const Key UP{Key::Kind::Up, {}}, DOWN{Key::Kind::Down, {}};
const Key CUT_WORD{Key::Kind::CutWord, {}}, CUT_TO_END{Key::Kind::CutToEnd, {}};
const Key PUT_BACK{Key::Kind::PutBack, {}}, REDRAW{Key::Kind::Redraw, {}};

using Clock = TerminalKeys::Clock;
// A fixed point instead of Clock::now(): a test states how much time lies between two reads by
// adding to it, and none has to sleep.
const Clock::time_point T0{};

// Gives the keys of one single read. Bytes still held as unfinished when the read ends are lost
// with the decoder, so a case that ends inside a sequence would show nothing for it.
std::vector<Key> FeedWhole(const std::string& bytes)
{
    TerminalKeys terminal;
    std::vector<Key> keys;
    // Feed appends to keys and does not empty it, which lets other tests collect the keys of
    // several reads in one vector.
    terminal.Feed(bytes.data(), bytes.size(), T0, keys);
    return keys;
}

struct TerminalCase {
    // Becomes the end of the test's name, so it must be unique within the table and made of
    // letters, digits and underscores.
    const char* name;
    // Built from a plain literal, it ends at the first zero byte; a case with a NUL inside would
    // need a length given.
    std::string bytes;
    std::vector<Key> keys;
};

// Holds no decoder of its own, because the splitting test below needs a new one for each cut.
class TerminalBytes : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalBytes, GiveTheirKeys)
{
    EXPECT_EQ(FeedWhole(GetParam().bytes), GetParam().keys);
}

// However the bytes are cut between reads, the keys are the same.
TEST_P(TerminalBytes, GiveTheSameKeysSplitAnywhere)
{
    const std::string& bytes = GetParam().bytes;
    // Starts at 1 and stops before the size so that neither part is empty. For the three bytes of
    // "\x1b[A" the cuts give "\x1b" with "[A", then "\x1b[" with "A".
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        TerminalKeys terminal;
        std::vector<Key> keys;
        terminal.Feed(bytes.data(), cut, T0, keys);
        // Same time as the first part: no wait runs out between them, so an Esc at the end of the
        // first read still joins what follows.
        terminal.Feed(bytes.data() + cut, bytes.size() - cut, T0, keys);
        EXPECT_EQ(keys, GetParam().keys) << "cut after byte " << cut;
    }
    // A single cut crosses one boundary; here the decoder's state has to last over several, as
    // when a four-byte character comes in four reads.
    TerminalKeys terminal;
    std::vector<Key> keys;
    for (char byte : bytes)
        terminal.Feed(&byte, 1, T0, keys);
    EXPECT_EQ(keys, GetParam().keys) << "one byte a read";
}

// Bytes that cannot become a character come out one key each, and the byte that broke them is read
// afresh: in "\xE2\x82z" the lead byte wants three bytes, z does not fit, so E2, 82 and z are
// three keys. An overlong form breaks at its second byte, since E0 must be followed by A0 to BF.
// In the paste case \x01 gives nothing between the marks but HOME after them. Literals are split
// after "\x1b" where a hex digit follows, because the escape would swallow it.
INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalBytes,
    ::testing::Values(
        TerminalCase{"Ascii", "hi!", {Text("h"), Text("i"), Text("!")}},
        TerminalCase{"TwoByteCharacter", "a\xC3\xA9", {Text("a"), Text("\xC3\xA9")}},
        TerminalCase{"ThreeAndFourByteCharacters",
                     "\xE2\x82\xAC\xF0\x9F\x98\x80",
                     {Text("\xE2\x82\xAC"), Text("\xF0\x9F\x98\x80")}},
        TerminalCase{"LeadByteCutShort", "\xC3z", {Text("\xC3"), Text("z")}},
        TerminalCase{
            "SequenceCutShortEachByteAlone", "\xE2\x82z", {Text("\xE2"), Text("\x82"), Text("z")}},
        TerminalCase{"StrayBytes", "\x80\xFF\xC0", {Text("\x80"), Text("\xFF"), Text("\xC0")}},
        TerminalCase{"OverlongFormBreaksAtItsSecondByte",
                     "\xE0\x80\x80",
                     {Text("\xE0"), Text("\x80"), Text("\x80")}},
        TerminalCase{
            "SurrogateIsNotACharacter", "\xED\xA0\x80", {Text("\xED"), Text("\xA0"), Text("\x80")}},
        TerminalCase{"PastTheLastCodePoint", "\xF4\x90", {Text("\xF4"), Text("\x90")}},
        TerminalCase{"LeadByteThenAnotherLead", "\xC3\xC3\xA9", {Text("\xC3"), Text("\xC3\xA9")}},
        TerminalCase{"DeleteAndCtrlHAreBackspace", "\x7F\b", {BACKSPACE, BACKSPACE}},
        TerminalCase{"CrLfIsOneEnter", "a\r\nb", {Text("a"), ENTER, Text("b")}},
        TerminalCase{"CrAndLfAloneEachEnter", "\r\r\n\n", {ENTER, ENTER, ENTER}},
        TerminalCase{"LfThenCrAreTwo", "\n\r", {ENTER, ENTER}},
        TerminalCase{"TabIsText", "a\tb", {Text("a"), Text("\t"), Text("b")}},
        TerminalCase{"EditingControls",
                     "\x01\x02\x04\x05\x06\x0B\x0C\x15\x17\x19",
                     {HOME, LEFT, END_OF_INPUT, END, RIGHT, CUT_TO_END, REDRAW, CLEAR_LINE,
                      CUT_WORD, PUT_BACK}},
        // Ctrl-S and Ctrl-Q among them: flow control is off, and they are
        // no key either.
        TerminalCase{"OtherControlsGiveNothing", "\x07\x1A\x1F\x13\x11\x03", {}},
        TerminalCase{"Arrows",
                     "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOB\x1bOC\x1bOD",
                     {UP, DOWN, RIGHT, LEFT, UP, DOWN, RIGHT, LEFT}},
        TerminalCase{"HomeAndEndEveryWay",
                     "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                     {HOME, END, HOME, END, HOME, END, HOME, END}},
        TerminalCase{"DeleteKey", "\x1b[3~", {DELETE}},
        // xterm's modifier parameter: 5 Ctrl, 3 Alt; Shift alone (2) is no
        // word move. rxvt sends Ctrl-arrows as SS3 lower case.
        TerminalCase{"WordMovesWithModifiers",
                     "\x1b[1;5D\x1b[1;5C\x1b[1;3D\x1b[1;2C\x1bOd\x1bOc",
                     {WORD_LEFT, WORD_RIGHT, WORD_LEFT, RIGHT, WORD_LEFT, WORD_RIGHT}},
        TerminalCase{"AltLetters",
                     "\x1b"
                     "b\x1b"
                     "f\x1b"
                     "B\x1b\x7F\x1b\b",
                     {WORD_LEFT, WORD_RIGHT, WORD_LEFT, CUT_WORD, CUT_WORD}},
        TerminalCase{"OtherSequencesGiveNothing",
                     "\x1b[15~\x1b[2~\x1b[5;5~\x1b[<0;1;2M\x1b[Ix",
                     {Text("x")}},
        // Between a bracketed paste's marks only text and line ends count.
        TerminalCase{"PasteIsTextAndLineEnds",
                     "\x1b[200~a\x01\tb\x1b[Dc\x7F\r\nd\x1bxe\x1b[201~\x01",
                     {Text("a"), Text("\t"), Text("b"), Text("c"), ENTER, Text("d"), Text("x"),
                      Text("e"), HOME}},
        TerminalCase{"AltWithAnotherKey", "\x1bxy", {Text("y")}},
        TerminalCase{"EscapeTwiceThenASequence", "\x1b\x1b[Ay", {UP, Text("y")}},
        TerminalCase{"AltWithACharacterKeepsTheCharacter", "\x1b\xC3\xA9", {Text("\xC3\xA9")}},
        TerminalCase{"SequenceBrokenByEnter", "\x1b[1\rz", {ENTER, Text("z")}},
        TerminalCase{"CharacterBrokenByASequence", "\xC3\x1b[Dz", {Text("\xC3"), LEFT, Text("z")}}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

// A character or a sequence whose rest has not come yet gives no key.
TEST(TerminalKeys, HoldsAnUnfinishedCharacterOrSequence)
{
    TerminalKeys terminal;
    std::vector<Key> keys;
    // F0 announces four bytes and two have come, so there is nothing to give yet.
    terminal.Feed("\xF0\x9F", 2, T0, keys);
    EXPECT_TRUE(keys.empty());
    // These four bytes finish the character and begin an arrow's sequence: one read both releases
    // held bytes and leaves new ones held.
    terminal.Feed("\x98\x80\x1b[", 4, T0, keys);
    EXPECT_EQ(keys, std::vector<Key>{Text("\xF0\x9F\x98\x80")});
    // With the held Esc and bracket this is the left arrow; had they been forgotten, it would be
    // the letter D.
    terminal.Feed("D", 1, T0, keys);
    EXPECT_EQ(keys, (std::vector<Key>{Text("\xF0\x9F\x98\x80"), LEFT}));
}

// An Esc is Alt with the key after it only when that key comes soon; one
// alone that long is dropped, and the key is itself. So is a sequence cut
// short that long.
TEST(TerminalKeys, AnEscapeWaitsForItsKeyOnlySoLong)
{
    // Two reads: first arrives at T0, then follows after the given time.
    struct Case {
        std::string first, then;
        Clock::duration after;
        std::vector<Key> keys;
    };
    // The limit itself is already too late: one millisecond less makes Alt-b, exactly ESCAPE_WAIT
    // makes a plain b. The rows with fixed times expect ESCAPE_WAIT to be more than 50 ms and at
    // most 1 s, so a new value outside that range means changing them. What is dropped leaves no
    // text behind: of "\x1b[1;" and a late "5D" just 5 and D remain.
    const Case cases[] = {
        {"\x1b", "b", ESCAPE_WAIT - std::chrono::milliseconds(1), {WORD_LEFT}},
        {"\x1b", "b", ESCAPE_WAIT, {Text("b")}},
        {"a\x1b", "[D", std::chrono::milliseconds(5), {Text("a"), LEFT}},
        {"a\x1b", "[D", std::chrono::seconds(1), {Text("a"), Text("["), Text("D")}},
        {"\x1b[1;", "5D", std::chrono::seconds(1), {Text("5"), Text("D")}},
        {"\x1b\x1b", "f", std::chrono::milliseconds(50), {WORD_RIGHT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.first + c.then));
        TerminalKeys terminal;
        std::vector<Key> keys;
        terminal.Feed(c.first.data(), c.first.size(), T0, keys);
        // Nothing calls the decoder during the wait, so it has to judge the age of what it holds
        // when these bytes arrive.
        terminal.Feed(c.then.data(), c.then.size(), T0 + c.after, keys);
        EXPECT_EQ(keys, c.keys);
    }
}

// Sets the character and the count and leaves the other members at the record's defaults. keyDown
// is among them, so the cases that expect a key from this record rely on its default being true.
ConsoleKeyRecord Down(char16_t unit, std::uint16_t repeat = 1)
{
    ConsoleKeyRecord record;
    record.unicodeChar = unit;
    record.repeatCount = repeat;
    return record;
}

// A release with its character. It types nothing, unlike the release of Alt that ends a keypad
// composition and does carry a character to type.
ConsoleKeyRecord Up(char16_t unit)
{
    ConsoleKeyRecord record = Down(unit);
    record.keyDown = false;
    return record;
}

// The character is 0, so the decoder has just the key code to go by.
ConsoleKeyRecord VirtualKey(std::uint16_t code, bool down = true)
{
    ConsoleKeyRecord record = Down(0);
    record.virtualKeyCode = code;
    record.keyDown = down;
    return record;
}

// These are the Win32 virtual key codes, written out so that the tests can be built where the
// Windows headers do not exist.
constexpr std::uint16_t VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                        VK_HOME = 0x24, VK_END = 0x23, VK_DELETE = 0x2E, VK_BACK = 0x08,
                        VK_ESCAPE = 0x1B, VK_SHIFT = 0x10, VK_F5 = 0x74, VK_MENU = 0x12,
                        VK_NUMPAD2 = 0x62, VK_NUMPAD3 = 0x63;
// Bits that may be combined, with the Win32 values: AltGr is seen as LEFT_CTRL_PRESSED |
// RIGHT_ALT_PRESSED, which is 0x0009.
constexpr std::uint32_t RIGHT_ALT_PRESSED = 0x0001, LEFT_ALT_PRESSED = 0x0002,
                        LEFT_CTRL_PRESSED = 0x0008;

// Replaces the whole modifier state and does not add to it; several modifiers have to be passed
// together. The record is a copy, so the argument stays as it was.
ConsoleKeyRecord With(ConsoleKeyRecord record, std::uint32_t state)
{
    record.controlKeyState = state;
    return record;
}

// A press with both code and character. Letter keys have the capital's ASCII code as their key
// code whatever was typed, hence 'B' beside u'b'.
ConsoleKeyRecord Typed(std::uint16_t code, char16_t unit, std::uint32_t state = 0)
{
    ConsoleKeyRecord record = VirtualKey(code);
    record.unicodeChar = unit;
    record.controlKeyState = state;
    return record;
}

struct ConsoleCase {
    const char* name;
    // Fed in this order to one decoder, so a record can depend on those before it, as the second
    // half of a surrogate pair does.
    std::vector<ConsoleKeyRecord> records;
    std::vector<Key> keys;
};

class ConsoleRecords : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleRecords, GiveTheirKeys)
{
    // One decoder takes the whole row, with each record at T0, so an Esc in it is still waiting
    // when the next key comes.
    ConsoleKeys console;
    std::vector<Key> keys;
    for (const ConsoleKeyRecord& record : GetParam().records)
        console.Feed(record, T0, keys);
    EXPECT_EQ(keys, GetParam().keys);
}

// One step of composing a character with Alt and the keypad. The digits carry characters of their
// own, '2' and '3', which must not be typed; the character counts on Alt's release.
ConsoleKeyRecord AltNumpad(std::uint16_t code, char16_t unit, bool down)
{
    ConsoleKeyRecord record = VirtualKey(code, down);
    record.unicodeChar = unit;
    record.controlKeyState = LEFT_ALT_PRESSED;
    return record;
}

// The surrogate pair works out as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, in UTF-8 F0 9F 98 80;
// the release between the halves must not lose the first one. A first half followed by a letter is
// forgotten, so a second half after that letter is alone too. Pressing Shift after Esc does not
// use the Esc up, but the first b does, which leaves the second b as text.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleRecords,
    ::testing::Values(
        ConsoleCase{"Letter", {Down(u'a'), Up(u'a')}, {Text("a")}},
        ConsoleCase{"KeyUpAlone", {Up(u'a')}, {}},
        ConsoleCase{"KeysWithoutACharacter", {VirtualKey(VK_SHIFT), VirtualKey(VK_F5)}, {}},
        ConsoleCase{"NavigationKeys",
                    {VirtualKey(VK_LEFT), VirtualKey(VK_RIGHT), VirtualKey(VK_UP),
                     VirtualKey(VK_DOWN), VirtualKey(VK_HOME), VirtualKey(VK_END),
                     VirtualKey(VK_DELETE), VirtualKey(VK_LEFT, false)},
                    {LEFT, RIGHT, UP, DOWN, HOME, END, DELETE}},
        ConsoleCase{"HeldArrowRepeats",
                    {[] {
                        // VirtualKey takes no repeat count, so a lambda called on the spot sets
                        // it; a count of 2 has to give two keys.
                        ConsoleKeyRecord held = VirtualKey(VK_LEFT);
                        held.repeatCount = 2;
                        return held;
                    }()},
                    {LEFT, LEFT}},
        ConsoleCase{"WordMoves",
                    {With(VirtualKey(VK_LEFT), LEFT_CTRL_PRESSED),
                     With(VirtualKey(VK_RIGHT), LEFT_CTRL_PRESSED),
                     Typed('B', u'b', LEFT_ALT_PRESSED), Typed('F', u'f', LEFT_ALT_PRESSED)},
                    {WORD_LEFT, WORD_RIGHT, WORD_LEFT, WORD_RIGHT}},
        ConsoleCase{"AltBackspaceCutsAWord", {Typed(VK_BACK, 8, LEFT_ALT_PRESSED)}, {CUT_WORD}},
        // AltGr is Ctrl and Right Alt: with a character it types it, even
        // the letters that Alt alone moves with.
        ConsoleCase{"AltGrTypes",
                    {Typed('Q', u'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED),
                     Typed('F', u'f', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED)},
                    {Text("@"), Text("f")}},
        ConsoleCase{
            "EscapeThenALetterIsAlt",
            {Typed(VK_ESCAPE, 0x1B), VirtualKey(VK_SHIFT), Typed('B', u'b'), Typed('B', u'b')},
            {WORD_LEFT, Text("b")}},
        ConsoleCase{"CtrlLetters",
                    {Typed('A', 0x01, LEFT_CTRL_PRESSED), Typed('E', 0x05, LEFT_CTRL_PRESSED),
                     Typed('W', 0x17, LEFT_CTRL_PRESSED), Typed('K', 0x0B, LEFT_CTRL_PRESSED),
                     Typed('Y', 0x19, LEFT_CTRL_PRESSED), Typed('L', 0x0C, LEFT_CTRL_PRESSED)},
                    {HOME, END, CUT_WORD, CUT_TO_END, PUT_BACK, REDRAW}},
        ConsoleCase{"CharactersToUtf8",
                    {Down(u'\u00E9'), Down(u'\u20AC')},
                    {Text("\xC3\xA9"), Text("\xE2\x82\xAC")}},
        ConsoleCase{"SurrogatePairIsOneCharacter",
                    {Down(0xD83D), Up(0xD83D), Down(0xDE00), Up(0xDE00)},
                    {Text("\xF0\x9F\x98\x80")}},
        ConsoleCase{"LoneSecondHalfGivesNothing", {Down(0xDE00), Down(u'a')}, {Text("a")}},
        ConsoleCase{
            "LoneFirstHalfGivesNothing", {Down(0xD83D), Down(u'a'), Down(0xDE00)}, {Text("a")}},
        ConsoleCase{"HeldKeyRepeats", {Down(u'x', 3)}, {Text("x"), Text("x"), Text("x")}},
        ConsoleCase{"HeldBackspaceRepeats", {Down(8, 2)}, {BACKSPACE, BACKSPACE}},
        ConsoleCase{"RepeatCountZeroIsOnePress", {Down(u'x', 0)}, {Text("x")}},
        ConsoleCase{"EditingKeys",
                    {Down(8), Down(13), Down(0x15), Down(0x04), Down(0x1A)},
                    {BACKSPACE, ENTER, CLEAR_LINE, END_OF_INPUT, CTRL_Z}},
        ConsoleCase{"CrLfIsOneEnter", {Down(13), Down(10), Down(10)}, {ENTER, ENTER}},
        ConsoleCase{"TabIsText", {Down(9)}, {Text("\t")}},
        ConsoleCase{
            "OtherControlsGiveNothing", {Down(0x1B), Down(0x07), Down(0x13), Down(0x11)}, {}},
        // Alt down, the keypad's digits, Alt up carrying the character: what
        // Alt+233 and a paste of a character the layout lacks both look like.
        ConsoleCase{"CharacterComposedOnTheKeypad",
                    {AltNumpad(VK_MENU, 0, true), AltNumpad(VK_NUMPAD2, u'2', true),
                     AltNumpad(VK_NUMPAD2, u'2', false), AltNumpad(VK_NUMPAD3, u'3', true),
                     AltNumpad(VK_NUMPAD3, u'3', false), AltNumpad(VK_MENU, u'\u00E9', false)},
                    {Text("\xC3\xA9")}}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return info.param.name; });

TEST(ConsoleKeys, AnEscapeMakesAltOnlyOfAKeySoonAfter)
{
    // Both elements must have one type for the braces to work in this loop, so ESCAPE_WAIT needs a
    // unit no coarser than milliseconds.
    for (auto after : {ESCAPE_WAIT - std::chrono::milliseconds(1), ESCAPE_WAIT}) {
        ConsoleKeys console;
        std::vector<Key> keys;
        console.Feed(Typed(VK_ESCAPE, 0x1B), T0, keys);
        console.Feed(Typed('F', u'f'), T0 + after, keys);
        // The expectation uses a strict comparison, the same limit as for terminal bytes: a key
        // that comes after exactly ESCAPE_WAIT is itself.
        EXPECT_EQ(keys, std::vector<Key>{after < ESCAPE_WAIT ? WORD_RIGHT : Text("f")});
    }
}

}  // namespace
