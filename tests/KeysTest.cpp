#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Keys.h"

// Keys in a failure message: their kind, and a Text key's bytes.
static void PrintTo(const Key& key, std::ostream* out)
{
    const char* names[] = {"Text", "Backspace", "Enter", "ClearLine", "EndOfInput", "CtrlZ"};
    *out << names[static_cast<int>(key.kind)];
    if (key.kind == Key::Kind::Text)
        *out << ' ' << ::testing::PrintToString(key.text);
}

namespace {

Key Text(std::string text)
{
    return Key{Key::Kind::Text, std::move(text)};
}
const Key BACKSPACE{Key::Kind::Backspace, {}};
const Key ENTER{Key::Kind::Enter, {}};
const Key CLEAR_LINE{Key::Kind::ClearLine, {}};
const Key END_OF_INPUT{Key::Kind::EndOfInput, {}};
const Key CTRL_Z{Key::Kind::CtrlZ, {}};

std::vector<Key> FeedWhole(const std::string& bytes)
{
    TerminalKeys terminal;
    std::vector<Key> keys;
    terminal.Feed(bytes.data(), bytes.size(), keys);
    return keys;
}

struct TerminalCase {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
};

class TerminalBytes : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalBytes, GiveTheirKeys)
{
    EXPECT_EQ(FeedWhole(GetParam().bytes), GetParam().keys);
}

// However the bytes are cut between reads, the keys are the same.
TEST_P(TerminalBytes, GiveTheSameKeysSplitAnywhere)
{
    const std::string& bytes = GetParam().bytes;
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        TerminalKeys terminal;
        std::vector<Key> keys;
        terminal.Feed(bytes.data(), cut, keys);
        terminal.Feed(bytes.data() + cut, bytes.size() - cut, keys);
        EXPECT_EQ(keys, GetParam().keys) << "cut after byte " << cut;
    }
    TerminalKeys terminal;
    std::vector<Key> keys;
    for (char byte : bytes)
        terminal.Feed(&byte, 1, keys);
    EXPECT_EQ(keys, GetParam().keys) << "one byte a read";
}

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
        TerminalCase{"CtrlUAndCtrlD", "\x15\x04", {CLEAR_LINE, END_OF_INPUT}},
        TerminalCase{"TabIsText", "a\tb", {Text("a"), Text("\t"), Text("b")}},
        TerminalCase{"OtherControlsGiveNothing", "\x0C\x07\x1A\x01\x1F", {}},
        TerminalCase{"ArrowKeys", "ab\x1b[D\x1b[Cc", {Text("a"), Text("b"), Text("c")}},
        TerminalCase{"ApplicationModeArrow", "\x1bOAx", {Text("x")}},
        TerminalCase{"ModifiedArrowAndFunctionKey", "\x1b[1;5D\x1b[15~x", {Text("x")}},
        TerminalCase{"AltWithAKey", "\x1bxy", {Text("y")}},
        TerminalCase{"EscapeTwiceThenASequence", "\x1b\x1b[Ay", {Text("y")}},
        TerminalCase{"AltWithACharacterKeepsTheCharacter", "\x1b\xC3\xA9", {Text("\xC3\xA9")}},
        TerminalCase{"SequenceBrokenByEnter", "\x1b[1\rz", {ENTER, Text("z")}},
        TerminalCase{"CharacterBrokenByASequence", "\xC3\x1b[Dz", {Text("\xC3"), Text("z")}}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

// A character or a sequence whose rest has not come yet gives no key.
TEST(TerminalKeys, HoldsAnUnfinishedCharacterOrSequence)
{
    TerminalKeys terminal;
    std::vector<Key> keys;
    terminal.Feed("\xF0\x9F", 2, keys);
    EXPECT_TRUE(keys.empty());
    terminal.Feed("\x98\x80\x1b[", 4, keys);
    EXPECT_EQ(keys, std::vector<Key>{Text("\xF0\x9F\x98\x80")});
    terminal.Feed("D", 1, keys);
    EXPECT_EQ(keys, std::vector<Key>{Text("\xF0\x9F\x98\x80")});
}

ConsoleKeyRecord Down(char16_t unit, std::uint16_t repeat = 1)
{
    ConsoleKeyRecord record;
    record.unicodeChar = unit;
    record.repeatCount = repeat;
    return record;
}

ConsoleKeyRecord Up(char16_t unit)
{
    ConsoleKeyRecord record = Down(unit);
    record.keyDown = false;
    return record;
}

ConsoleKeyRecord VirtualKey(std::uint16_t code, bool down = true)
{
    ConsoleKeyRecord record = Down(0);
    record.virtualKeyCode = code;
    record.keyDown = down;
    return record;
}

constexpr std::uint16_t VK_LEFT = 0x25, VK_SHIFT = 0x10, VK_F5 = 0x74, VK_MENU = 0x12,
                        VK_NUMPAD2 = 0x62, VK_NUMPAD3 = 0x63;
constexpr std::uint32_t LEFT_ALT_PRESSED = 0x0002;

struct ConsoleCase {
    const char* name;
    std::vector<ConsoleKeyRecord> records;
    std::vector<Key> keys;
};

class ConsoleRecords : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleRecords, GiveTheirKeys)
{
    ConsoleKeys console;
    std::vector<Key> keys;
    for (const ConsoleKeyRecord& record : GetParam().records)
        console.Feed(record, keys);
    EXPECT_EQ(keys, GetParam().keys);
}

ConsoleKeyRecord AltNumpad(std::uint16_t code, char16_t unit, bool down)
{
    ConsoleKeyRecord record = VirtualKey(code, down);
    record.unicodeChar = unit;
    record.controlKeyState = LEFT_ALT_PRESSED;
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleRecords,
    ::testing::Values(
        ConsoleCase{"Letter", {Down(u'a'), Up(u'a')}, {Text("a")}},
        ConsoleCase{"KeyUpAlone", {Up(u'a')}, {}},
        ConsoleCase{"KeysWithoutACharacter",
                    {VirtualKey(VK_LEFT), VirtualKey(VK_SHIFT), VirtualKey(VK_F5)},
                    {}},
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
        ConsoleCase{"OtherControlsGiveNothing", {Down(0x1B), Down(0x01), Down(0x0C)}, {}},
        // Alt down, the keypad's digits, Alt up carrying the character: what
        // Alt+233 and a paste of a character the layout lacks both look like.
        ConsoleCase{"CharacterComposedOnTheKeypad",
                    {AltNumpad(VK_MENU, 0, true), AltNumpad(VK_NUMPAD2, u'2', true),
                     AltNumpad(VK_NUMPAD2, u'2', false), AltNumpad(VK_NUMPAD3, u'3', true),
                     AltNumpad(VK_NUMPAD3, u'3', false), AltNumpad(VK_MENU, u'\u00E9', false)},
                    {Text("\xC3\xA9")}}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return info.param.name; });

}  // namespace
