#include "Keys.h"

#include <algorithm>
#include <optional>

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

// The control bytes that are editing keys, the same from a terminal and a
// Windows console (which gives Ctrl with a letter as its control code).
// Enter, Ctrl-Z and Tab mean different things on the two and are not here.
std::optional<Key::Kind> ControlKey(unsigned code)
{
    switch (code) {
        case 0x01: return Key::Kind::Home;        // Ctrl-A
        case 0x02: return Key::Kind::Left;        // Ctrl-B
        case 0x04: return Key::Kind::EndOfInput;  // Ctrl-D
        case 0x05: return Key::Kind::End;         // Ctrl-E
        case 0x06: return Key::Kind::Right;       // Ctrl-F
        case 0x08:                                // Ctrl-H, Backspace on some terminals
        case 0x7F: return Key::Kind::Backspace;
        case 0x0B: return Key::Kind::CutToEnd;   // Ctrl-K
        case 0x0C: return Key::Kind::Redraw;     // Ctrl-L
        case 0x15: return Key::Kind::ClearLine;  // Ctrl-U
        case 0x17: return Key::Kind::CutWord;    // Ctrl-W
        case 0x19:
            return Key::Kind::PutBack;  // Ctrl-Y
        // Ctrl-S and Ctrl-Q (flow control is off), Ctrl-G and the rest
        // have no meaning here.
        default: return std::nullopt;
    }
}

void Push(std::vector<Key>& keys, Key::Kind kind)
{
    keys.push_back(Key{kind, {}});
}

// The number a CSI sequence's parameters begin with, and the modifiers
// xterm gives as its second ("1;5" is Ctrl): each as 0 when absent.
struct Parameters {
    int first = 0;
    int modifiers = 0;
};

Parameters Parse(const std::string& text)
{
    Parameters parsed;
    int* field = &parsed.first;
    for (char c : text) {
        if (c == ';') {
            if (field == &parsed.modifiers)
                break;
            field = &parsed.modifiers;
        } else if (c >= '0' && c <= '9' && *field < 1000) {
            *field = *field * 10 + (c - '0');
        }
    }
    return parsed;
}

// xterm's modifier parameter is 1 plus a bit each for Shift, Alt and Ctrl.
bool AltOrCtrl(int modifiers)
{
    return modifiers > 1 && ((modifiers - 1) & (2 | 4)) != 0;
}

// From the Windows headers, which this file does without.
constexpr std::uint16_t VK_BACK_KEY = 0x08;
constexpr std::uint16_t VK_ESCAPE_KEY = 0x1B;
constexpr std::uint16_t VK_END_KEY = 0x23, VK_HOME_KEY = 0x24;
constexpr std::uint16_t VK_LEFT_KEY = 0x25, VK_UP_KEY = 0x26, VK_RIGHT_KEY = 0x27,
                        VK_DOWN_KEY = 0x28;
constexpr std::uint16_t VK_DELETE_KEY = 0x2E;
constexpr std::uint16_t VK_MENU_KEY = 0x12;  // Alt
constexpr std::uint16_t VK_NUMPAD_FIRST = 0x60, VK_NUMPAD_LAST = 0x69;
constexpr std::uint32_t ALT_PRESSED = 0x0001 | 0x0002;   // right, left
constexpr std::uint32_t CTRL_PRESSED = 0x0004 | 0x0008;  // right, left

// The keys a Windows console gives by their virtual key alone.
std::optional<Key::Kind> NavigationKey(std::uint16_t virtualKey, bool word)
{
    switch (virtualKey) {
        case VK_LEFT_KEY: return word ? Key::Kind::WordLeft : Key::Kind::Left;
        case VK_RIGHT_KEY: return word ? Key::Kind::WordRight : Key::Kind::Right;
        case VK_UP_KEY: return Key::Kind::Up;
        case VK_DOWN_KEY: return Key::Kind::Down;
        case VK_HOME_KEY: return Key::Kind::Home;
        case VK_END_KEY: return Key::Kind::End;
        case VK_DELETE_KEY: return Key::Kind::Delete;
        default: return std::nullopt;
    }
}

// Alt with a letter that moves by words, on either console.
std::optional<Key::Kind> AltLetter(unsigned code)
{
    if (code == 'b' || code == 'B')
        return Key::Kind::WordLeft;
    if (code == 'f' || code == 'F')
        return Key::Kind::WordRight;
    return std::nullopt;
}

}  // namespace

void TerminalKeys::Feed(const char* data, std::size_t count, Clock::time_point now,
                        std::vector<Key>& keys)
{
    // A sequence's bytes come together: what comes this much later is a
    // key of its own, and the Esc or the sequence cut short is dropped.
    if (count > 0 && state != State::Ground && now - escapeAt >= ESCAPE_WAIT)
        state = State::Ground;
    readAt = now;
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
            if (byte == ESC) {
                escapeAt = readAt;
                return;
            }
            if (byte == '[') {
                state = State::Csi;
                parameters.clear();
                return;
            }
            if (byte == 'O') {
                state = State::Ss3;
                return;
            }
            state = State::Ground;
            // A paste holds no Alt keys: its Esc is a control byte, dropped.
            if (pasting)
                break;
            if (std::optional<Key::Kind> word = AltLetter(byte)) {
                Push(keys, *word);
                return;
            }
            if (byte == 0x7F || byte == '\b') {
                Push(keys, Key::Kind::CutWord);
                return;
            }
            // Alt with another key: ESC and that key, which is consumed. A
            // character that is not ASCII keeps its bytes whole: only the
            // ESC goes, rather than its lead byte and leaving the rest as
            // stray bytes in the line.
            if (byte < 0x80)
                return;
            break;
        case State::Csi:
            if (byte >= 0x20 && byte <= 0x3F) {  // parameters, intermediates
                if (parameters.size() < 16)
                    parameters += static_cast<char>(byte);
                return;
            }
            state = State::Ground;
            if (byte >= 0x40 && byte <= 0x7E) {  // the final byte
                Sequence(byte, keys);
                return;
            }
            // Not part of any sequence: the sequence was cut short, and
            // this byte is a key of its own.
            break;
        case State::Ss3:
            state = State::Ground;
            if (pasting)
                break;
            if (byte >= 0x20 && byte <= 0x7E) {
                parameters.clear();
                // rxvt's Ctrl-Left and Ctrl-Right.
                if (byte == 'd')
                    Push(keys, Key::Kind::WordLeft);
                else if (byte == 'c')
                    Push(keys, Key::Kind::WordRight);
                else
                    Sequence(byte, keys);
                return;
            }
            break;
    }
    Ground(byte, keys);
}

// A whole CSI or SS3 sequence; the ones that are no key of the editor's
// (function keys, reports, a private parameter such as a mouse's) give
// nothing.
void TerminalKeys::Sequence(unsigned char final, std::vector<Key>& keys)
{
    if (!parameters.empty() && !(parameters[0] >= '0' && parameters[0] <= ';'))
        return;
    Parameters parsed = Parse(parameters);
    // A bracketed paste: what comes between its marks is text, whatever
    // keys its bytes would otherwise be.
    if (final == '~' && (parsed.first == 200 || parsed.first == 201)) {
        pasting = parsed.first == 200;
        return;
    }
    if (pasting)
        return;
    bool word = AltOrCtrl(parsed.modifiers);
    switch (final) {
        case 'A': Push(keys, Key::Kind::Up); break;
        case 'B': Push(keys, Key::Kind::Down); break;
        case 'C': Push(keys, word ? Key::Kind::WordRight : Key::Kind::Right); break;
        case 'D': Push(keys, word ? Key::Kind::WordLeft : Key::Kind::Left); break;
        case 'H': Push(keys, Key::Kind::Home); break;
        case 'F': Push(keys, Key::Kind::End); break;
        case '~':
            switch (parsed.first) {
                case 1:
                case 7: Push(keys, Key::Kind::Home); break;
                case 4:
                case 8: Push(keys, Key::Kind::End); break;
                case 3: Push(keys, Key::Kind::Delete); break;
                default: break;  // Insert, the pages, function keys
            }
            break;
        default: break;
    }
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
        case ESC:
            state = State::Escape;
            escapeAt = readAt;
            break;
        case '\r':
            afterCr = true;
            Push(keys, Key::Kind::Enter);
            break;
        case '\n':
            if (!lfOfCrLf)
                Push(keys, Key::Kind::Enter);
            break;
        // A tab is text: a pasted line keeps it, and the peer shows it.
        case '\t': keys.push_back(TextKey("\t")); break;
        // Ctrl-Z is the terminal's stop signal and does not arrive; if it
        // does (its signal turned off) it is not the Windows end of input
        // either. In a paste, line ends send their lines and the other
        // control bytes go.
        default:
            if (std::optional<Key::Kind> kind = pasting ? std::nullopt : ControlKey(byte))
                Push(keys, *kind);
            break;
    }
}

void ConsoleKeys::Feed(const ConsoleKeyRecord& record, Clock::time_point now,
                       std::vector<Key>& keys)
{
    char16_t unit = record.unicodeChar;
    // A key held down comes as one record with a count of presses.
    int times = record.keyDown ? std::max<int>(record.repeatCount, 1) : 1;
    bool altOnly = (record.controlKeyState & ALT_PRESSED) != 0 &&
                   (record.controlKeyState & CTRL_PRESSED) == 0;  // Right Alt and Ctrl are AltGr
    if (record.keyDown) {
        // Esc then a key soon after is Alt with that key, as on a terminal.
        // Shift, Ctrl and Alt pressed on their way to that key leave it be.
        bool escaped = escapeAt && now - *escapeAt < ESCAPE_WAIT;
        bool modifierOnly =
            unit == 0 && record.virtualKeyCode >= 0x10 && record.virtualKeyCode <= VK_MENU_KEY;
        if (!modifierOnly)
            escapeAt.reset();
        if (record.virtualKeyCode == VK_ESCAPE_KEY) {
            escapeAt = now;
            return;
        }
        bool alt = altOnly || escaped;
        bool word = alt || (record.controlKeyState & CTRL_PRESSED) != 0;
        std::optional<Key::Kind> kind = NavigationKey(record.virtualKeyCode, word);
        if (!kind && alt && record.virtualKeyCode == VK_BACK_KEY)
            kind = Key::Kind::CutWord;
        if (!kind && alt)
            kind = AltLetter(unit);
        if (kind) {
            for (int i = 0; i < times; ++i)
                Push(keys, *kind);
            return;
        }
    }
    // A character typed as Alt and digits on the keypad, and one pasted
    // that the keyboard layout has no key for (the console makes up such
    // key presses for it), comes with the release of Alt. The digits'
    // own presses are no text.
    bool composed = !record.keyDown && record.virtualKeyCode == VK_MENU_KEY;
    if (unit == 0 || (!record.keyDown && !composed))
        return;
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
        case '\r':
        case '\n':  // Enter, Ctrl-Enter
            if (lfOfCrLf)
                return;
            key.kind = Key::Kind::Enter;
            break;
        case 0x1A: key.kind = Key::Kind::CtrlZ; break;
        case '\t': key.text = "\t"; break;
        default:
            if (std::optional<Key::Kind> kind =
                    codePoint < 0x80 ? ControlKey(codePoint) : std::nullopt) {
                key.kind = *kind;  // Ctrl-letters, Backspace and Ctrl-Backspace
                break;
            }
            // Other Ctrl-letters, Escape, and C1 controls: nothing here.
            if (codePoint < 0x20 || (codePoint >= 0x80 && codePoint < 0xA0))
                return;
            AppendUtf8(key.text, codePoint);
            break;
    }
    // A release carries one character.
    if (!record.keyDown)
        times = 1;
    for (int i = 0; i < times; ++i)
        keys.push_back(key);
}
