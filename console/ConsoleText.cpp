// UTF-8 text converted to UTF-16 and written onto a Windows console in
// pieces it accepts.
#include "ConsoleText.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace platform {
namespace {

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

}  // namespace platform
