// Feeds the terminal key decoder bytes from the fuzzer's input, whole and
// split into reads at places the fuzzer picks, and checks:
// - the keys are the same however the bytes were split, as long as the
//   reads come together (an Esc or a sequence left at the end of a read is
//   held until the next byte);
// - the line editor takes any of those keys: its cursor stays within the
//   line, and the line it sends on Enter is what it held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Keys.h"
#include "LineEditor.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

const TerminalKeys::Clock::time_point AT{};

std::vector<Key> Whole(const char* data, std::size_t size)
{
    TerminalKeys terminal;
    std::vector<Key> keys;
    terminal.Feed(data, size, AT, keys);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes pick the width and a step for the cuts.
    int columns = 1 + bytes[0] % 40;
    std::size_t stride = 1 + bytes[1] % 7;
    const char* data = reinterpret_cast<const char*>(bytes + 2);
    size -= 2;

    std::vector<Key> keys = Whole(data, size);
    TerminalKeys terminal;
    std::vector<Key> split;
    for (std::size_t at = 0; at < size; at += stride)
        terminal.Feed(data + at, std::min(stride, size - at), AT, split);
    Require(split == keys);

    LineEditor editor(columns);
    editor.KeepFinishedLines(bytes[1] & 0x80);
    std::string screen;
    std::vector<std::string> lines;
    for (const Key& key : keys) {
        std::string before = editor.Line();
        std::size_t sent = lines.size();
        if (!editor.Press(key, screen, lines))
            break;
        Require(editor.Cursor() <= editor.Line().size());
        Require(editor.CursorColumn() >= 0 && editor.CursorColumn() <= columns);
        if (lines.size() != sent)
            Require(lines.back() == before && editor.Line().empty());
    }
    return 0;
}
