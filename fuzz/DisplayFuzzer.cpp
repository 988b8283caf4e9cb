// Feeds the message display arbitrary bytes, split into reads at places the
// fuzzer picks, and checks what it would show:
// - nothing in it can act as a terminal control;
// - over a stream, the messages come out the same however the bytes were
//   split, each once and in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MessageDisplay.h"

namespace {

using Lines = std::vector<std::string>;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Whether the text is well-formed UTF-8 with no control other than tab
// and newline.
bool Harmless(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F)
                return false;
            ++at;
            continue;
        }
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        if (length == 0 || at + length > text.size())
            return false;
        unsigned codePoint = byte & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint >= 0x80 && codePoint < 0xA0)
            return false;
        at += length;
    }
    return true;
}

// The stream's messages as a reader of the whole input would cut them.
Lines Expected(const std::string& input)
{
    Lines lines;
    std::string held;
    for (char c : input) {
        if (c == '\0') {
            lines.push_back(MakeVisible(held));
            held.clear();
            continue;
        }
        if (held.size() == 255) {
            lines.push_back(MakeVisible(held));
            held.clear();
        }
        held += c;
    }
    if (!held.empty())
        lines.push_back(MakeVisible(held));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte seeds where the reads are cut.
    unsigned cuts = data[0];
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    MessageDisplay stream(true);
    Lines shown;
    for (std::size_t at = 0; at < input.size();) {
        cuts = cuts * 1103515245u + 12345u;
        std::size_t length = 1 + (cuts >> 16) % 300;
        length = std::min(length, input.size() - at);
        stream.Feed(input.data() + at, static_cast<int>(length), shown);
        at += length;
    }
    stream.Idle(shown);
    Require(shown == Expected(input));

    MessageDisplay datagrams(false);
    datagrams.Feed(input.data(), static_cast<int>(input.size()), shown);
    for (const std::string& line : shown)
        Require(Harmless(line));
    return 0;
}
