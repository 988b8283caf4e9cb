#include "Keys.h"

#include <algorithm>

#include "Utf8.h"

namespace {

constexpr unsigned char ESC = 0x1B;

// Whether bytes begin a character that more bytes can still complete.
bool Unfinished(std::string_view bytes)
{
    return Utf8Unfinished(bytes) == bytes.size();
}

Key TextKey(std::string text)
{
    return Key{Key::Kind::Text, std::move(text)};
}

void AppendUtf8(std::string& out, unsigned codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// From the Windows headers, which this file does without.
constexpr std::uint16_t VK_MENU_KEY = 0x12;  // Alt
constexpr std::uint16_t VK_NUMPAD_FIRST = 0x60, VK_NUMPAD_LAST = 0x69;
constexpr std::uint32_t ALT_PRESSED = 0x0001 | 0x0002;   // right, left
constexpr std::uint32_t CTRL_PRESSED = 0x0004 | 0x0008;  // right, left

}  // namespace

void TerminalKeys::Feed(const char* data, std::size_t count, std::vector<Key>& keys)
{
    for (std::size_t i = 0; i < count; ++i)
        Take(static_cast<unsigned char>(data[i]), keys);
}

void TerminalKeys::Take(unsigned char byte, std::vector<Key>& keys)
{
    switch (state) {
        case State::Ground: break;
        case State::Escape:
            // ESC ESC is a lone Escape followed by a sequence, or the Alt
            // form of one: the second ESC starts it again.
            if (byte == ESC)
                return;
            if (byte == '[') {
                state = State::Csi;
                return;
            }
            if (byte == 'O') {
                state = State::Ss3;
                return;
            }
            state = State::Ground;
            // Alt with a key: ESC and that key, which is consumed. A
            // character that is not ASCII keeps its bytes whole: only the
            // ESC goes, rather than its lead byte and leaving the rest as
            // stray bytes in the line.
            if (byte < 0x80)
                return;
            break;
        case State::Csi:
            if (byte >= 0x20 && byte <= 0x3F)  // parameters, intermediates
                return;
            state = State::Ground;
            if (byte >= 0x40 && byte <= 0x7E)  // the final byte
                return;
            // Not part of any sequence: the sequence was cut short, and
            // this byte is a key of its own.
            break;
        case State::Ss3:
            state = State::Ground;
            if (byte >= 0x20 && byte <= 0x7E)
                return;
            break;
    }
    Ground(byte, keys);
}

void TerminalKeys::Ground(unsigned char byte, std::vector<Key>& keys)
{
    if (!partial.empty()) {
        partial += static_cast<char>(byte);
        unsigned codePoint = 0;
        if ((byte & 0xC0) == 0x80 && Utf8Sequence(partial, codePoint) == partial.size()) {
            keys.push_back(TextKey(partial));
            partial.clear();
            return;
        }
        if ((byte & 0xC0) == 0x80 && Unfinished(partial))
            return;
        // The sequence breaks off: each byte it had is a character of its
        // own (after the lead they are continuation bytes, which start
        // nothing), and this byte starts afresh.
        partial.pop_back();
        for (char held : partial)
            keys.push_back(TextKey(std::string(1, held)));
        partial.clear();
    }

    bool lfOfCrLf = afterCr && byte == '\n';
    afterCr = false;
    if (byte >= 0x80) {
        char lead = static_cast<char>(byte);
        if (Unfinished(std::string_view(&lead, 1)))
            partial = lead;
        else
            keys.push_back(TextKey(std::string(1, static_cast<char>(byte))));
        return;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        keys.push_back(TextKey(std::string(1, static_cast<char>(byte))));
        return;
    }
    switch (byte) {
        case ESC: state = State::Escape; break;
        case 0x7F:
        case '\b': keys.push_back(Key{Key::Kind::Backspace, {}}); break;
        case '\r':
            afterCr = true;
            keys.push_back(Key{Key::Kind::Enter, {}});
            break;
        case '\n':
            if (!lfOfCrLf)
                keys.push_back(Key{Key::Kind::Enter, {}});
            break;
        case 0x15: keys.push_back(Key{Key::Kind::ClearLine, {}}); break;
        case 0x04: keys.push_back(Key{Key::Kind::EndOfInput, {}}); break;
        // A tab is text: a pasted line keeps it, and the peer shows it.
        case '\t': keys.push_back(TextKey("\t")); break;
        // Ctrl-L, Ctrl-G and the rest have no meaning here. Ctrl-Z is the
        // terminal's stop signal and does not arrive; if it does (its
        // signal turned off) it is not the Windows end of input either.
        default: break;
    }
}

void ConsoleKeys::Feed(const ConsoleKeyRecord& record, std::vector<Key>& keys)
{
    char16_t unit = record.unicodeChar;
    // A character typed as Alt and digits on the keypad, and one pasted
    // that the keyboard layout has no key for (the console makes up such
    // key presses for it), comes with the release of Alt. The digits'
    // own presses are no text.
    bool composed = !record.keyDown && record.virtualKeyCode == VK_MENU_KEY;
    if (unit == 0 || (!record.keyDown && !composed))
        return;
    bool altOnly = (record.controlKeyState & ALT_PRESSED) != 0 &&
                   (record.controlKeyState & CTRL_PRESSED) == 0;  // Right Alt and Ctrl are AltGr
    if (record.keyDown && altOnly && record.virtualKeyCode >= VK_NUMPAD_FIRST &&
        record.virtualKeyCode <= VK_NUMPAD_LAST)
        return;

    unsigned codePoint = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate = unit;  // a lone one before it is dropped
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // A lone second half is dropped: it stands for no character, and
        // U+FFFD would put into the line something nobody typed.
        if (highSurrogate == 0)
            return;
        codePoint = 0x10000 + ((static_cast<unsigned>(highSurrogate) - 0xD800) << 10) +
                    (static_cast<unsigned>(unit) - 0xDC00);
    }
    highSurrogate = 0;

    bool lfOfCrLf = afterCr && codePoint == '\n';
    afterCr = codePoint == '\r';
    Key key;
    switch (codePoint) {
        case '\b':
        case 0x7F: key.kind = Key::Kind::Backspace; break;  // Backspace, Ctrl-Backspace
        case '\r':
        case '\n':  // Enter, Ctrl-Enter
            if (lfOfCrLf)
                return;
            key.kind = Key::Kind::Enter;
            break;
        case 0x15: key.kind = Key::Kind::ClearLine; break;
        case 0x04: key.kind = Key::Kind::EndOfInput; break;
        case 0x1A: key.kind = Key::Kind::CtrlZ; break;
        case '\t': key.text = "\t"; break;
        default:
            // Other Ctrl-letters, Escape, and C1 controls: nothing here.
            if (codePoint < 0x20 || (codePoint >= 0x80 && codePoint < 0xA0))
                return;
            AppendUtf8(key.text, codePoint);
            break;
    }
    // A release carries one character; a key held down, several presses.
    int times = record.keyDown ? std::max<int>(record.repeatCount, 1) : 1;
    for (int i = 0; i < times; ++i)
        keys.push_back(key);
}
