// Key presses as the line editor sees them, whatever console they came
// from: the bytes of a POSIX terminal in raw mode, or the key records of a
// Windows console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Key {
    enum class Kind {
        Text,        // one character: its UTF-8 bytes, or one byte that is not UTF-8
        Backspace,   // remove the last character
        Enter,       // the line is done
        ClearLine,   // Ctrl-U
        EndOfInput,  // Ctrl-D: ends the input on an empty line
        CtrlZ,       // Ctrl-Z on a Windows console: then Enter, on an empty line, ends the input
    };
    Kind kind = Kind::Text;
    std::string text;  // Text only

    bool operator==(const Key&) const = default;
};

// Turns a raw terminal's bytes into keys. Escape sequences (arrow keys,
// function keys) are consumed whole and give no key; other control bytes
// give none either. A character or a sequence split between two reads is
// held until its rest comes.
class TerminalKeys {
public:
    void Feed(const char* data, std::size_t count, std::vector<Key>& keys);

private:
    void Take(unsigned char byte, std::vector<Key>& keys);
    void Ground(unsigned char byte, std::vector<Key>& keys);

    enum class State { Ground, Escape, Csi, Ss3 } state = State::Ground;
    std::string partial;   // the first bytes of a UTF-8 character
    bool afterCr = false;  // the last byte was a CR, whose LF gives no second Enter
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
// surrogate pair comes as two records), key releases and keys without a
// character (arrows, Shift, function keys) give none.
class ConsoleKeys {
public:
    void Feed(const ConsoleKeyRecord& record, std::vector<Key>& keys);

private:
    char16_t highSurrogate = 0;  // the first half of a pair, waiting for its second
    bool afterCr = false;        // the last character was a CR, whose LF gives no second Enter
};
