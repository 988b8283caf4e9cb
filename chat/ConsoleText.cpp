// UTF-8 text converted to UTF-16 and written onto a Windows console in
// pieces it accepts.
#include "ConsoleText.h"

#include <algorithm>
#include <string>

namespace platform {
namespace {

// The length of the UTF-8 sequence that a lead byte starts, 1 for any
// other byte (the conversion shows a stray byte as U+FFFD).
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

bool WriteWide(HANDLE output, const wchar_t* text, std::size_t count)
{
    // Old console hosts refuse one very large write.
    constexpr std::size_t PIECE = 8192;
    while (count > 0) {
        std::size_t piece = std::min(count, PIECE);
        if (piece < count && IS_HIGH_SURROGATE(text[piece - 1]))
            --piece;
        DWORD written = 0;
        if (!WriteConsoleW(output, text, static_cast<DWORD>(piece), &written, nullptr) ||
            written == 0)
            return false;
        text += written;
        count -= written;
    }
    return true;
}

}  // namespace

bool WriteConsoleText(HANDLE output, std::string_view text)
{
    if (text.empty())
        return true;
    std::wstring wide(text.size(), L'\0');
    int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size()));
    return count > 0 && WriteWide(output, wide.data(), static_cast<std::size_t>(count));
}

std::size_t CutCharacterStart(std::string_view text)
{
    std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) != 0x80)
            return SequenceLength(byte) > back ? size - back : size;
    }
    return size;
}

}  // namespace platform
