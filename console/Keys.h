// Key presses as the line editor sees them, whatever console they came
// from: the bytes of a POSIX terminal in raw mode, or the key records of a
// Windows console.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Key {
    enum class Kind {
        Text,        // one character: its UTF-8 bytes, or one byte that is not UTF-8
        Backspace,   // remove the character before the cursor
        Delete,      // remove the character under the cursor
        Enter,       // the line is done
        Left,        // Left, Ctrl-B
        Right,       // Right, Ctrl-F
        Home,        // Home, Ctrl-A
        End,         // End, Ctrl-E
        WordLeft,    // Alt-B, Ctrl-Left
        WordRight,   // Alt-F, Ctrl-Right
        Up,          // an older line sent
        Down,        // a newer line sent
        CutWord,     // Ctrl-W, Alt-Backspace: the word before the cursor
        CutToEnd,    // Ctrl-K
        ClearLine,   // Ctrl-U: everything before the cursor
        PutBack,     // Ctrl-Y: what the last cut took
        Redraw,      // Ctrl-L
        Resized,     // the window's size changed
        EndOfInput,  // Ctrl-D: ends the input on an empty line, else Delete
        CtrlZ,       // Ctrl-Z on a Windows console: then Enter, on an empty line, ends the input
    };
    Kind kind = Kind::Text;
    std::string text;  // Text only

    bool operator==(const Key&) const = default;
};

// How long after an Esc another key makes the two one key (Alt with that
// key, or the rest of a sequence); an Esc alone that long is dropped.
inline constexpr std::chrono::milliseconds ESCAPE_WAIT{100};

// Turns a raw terminal's bytes into keys. Escape sequences are consumed
// whole: the ones for the editor's keys (xterm's and the VT's, with
// modifiers) give those, the rest nothing; other control bytes that are
// no key give none either. A character or a sequence split between two
// reads is held until its rest comes; a sequence whose rest has not come
// within ESCAPE_WAIT is dropped when the next bytes come, since no
// terminal splits one that far apart. A bracketed paste (the terminal
// marks it where the chat asks) is text and line ends only.
class TerminalKeys {
public:
    using Clock = std::chrono::steady_clock;

    // now: when the bytes were read.
    void Feed(const char* data, std::size_t count, Clock::time_point now, std::vector<Key>& keys);

private:
    void Take(unsigned char byte, std::vector<Key>& keys);
    void Ground(unsigned char byte, std::vector<Key>& keys);
    void Sequence(unsigned char final, std::vector<Key>& keys);

    enum class State { Ground, Escape, Csi, Ss3 } state = State::Ground;
    std::string parameters;      // of the CSI sequence under way
    Clock::time_point readAt;    // when the bytes being taken were read
    Clock::time_point escapeAt;  // when the sequence under way began
    std::string partial;         // the first bytes of a UTF-8 character
    bool afterCr = false;        // the last byte was a CR, whose LF gives no second Enter
    bool pasting = false;        // inside a bracketed paste
};

// The fields of a Windows console KEY_EVENT_RECORD that matter here, kept
// apart from <windows.h> so that the translation is tested everywhere.
struct ConsoleKeyRecord {
    bool keyDown = true;
    std::uint16_t repeatCount = 1;
    std::uint16_t virtualKeyCode = 0;
    char16_t unicodeChar = 0;
    std::uint32_t controlKeyState = 0;
};

// Turns a Windows console's key records into keys: UTF-16 to UTF-8 (a
// surrogate pair comes as two records), the editor's keys from their
// virtual key codes and Ctrl/Alt state; key releases and other keys
// without a character (Shift, function keys) give none.
class ConsoleKeys {
public:
    using Clock = std::chrono::steady_clock;

    // now: when the record was read.
    void Feed(const ConsoleKeyRecord& record, Clock::time_point now, std::vector<Key>& keys);

private:
    char16_t highSurrogate = 0;  // the first half of a pair, waiting for its second
    bool afterCr = false;        // the last character was a CR, whose LF gives no second Enter
    std::optional<Clock::time_point> escapeAt;  // an Esc that may make the next key Alt's
};
