// The Windows console's cooked reads: a line from ReadConsoleW, converted
// to the UTF-8 the dialogue reads.
#include "CookedReader.h"

#include <algorithm>
#include <iterator>

namespace platform {

int CookedReader::Read(char* buffer, int size)
{
    if (size <= 0)
        return 0;
    // A read interrupted by Ctrl-C gives nothing; the handler ends the
    // process meanwhile. A bound in case a console does so for ever.
    for (int attempt = 0; pending.empty() && !ended && attempt < 100; ++attempt)
        ReadLine();
    if (pending.empty())
        return 0;
    std::size_t count = std::min(pending.size(), static_cast<std::size_t>(size));
    pending.copy(buffer, count);
    pending.erase(0, count);
    return static_cast<int>(count);
}

void CookedReader::ReadLine()
{
    wchar_t wide[1024];
    DWORD got = 0;
    if (!ReadConsoleW(input, wide, static_cast<DWORD>(std::size(wide)), &got, nullptr)) {
        ended = true;
        return;
    }
    std::wstring text(wide, got);
    // Ctrl-Z ends the input, as at the Windows command prompt; the text
    // before it is the last.
    if (std::size_t z = text.find(L'\x1a'); z != std::wstring::npos) {
        text.resize(z);
        ended = true;
    }
    // Enter gives CR LF; the dialogue reads LF-ended lines.
    for (std::size_t at = 0; (at = text.find(L"\r\n", at)) != std::wstring::npos;)
        text.erase(at, 1);
    // A character whose surrogates a long line split between two reads.
    if (highSurrogate) {
        text.insert(text.begin(), highSurrogate);
        highSurrogate = 0;
    }
    if (!ended && !text.empty() && IS_HIGH_SURROGATE(text.back())) {
        highSurrogate = text.back();
        text.pop_back();
    }
    if (text.empty())
        return;
    int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
    if (count <= 0)
        return;
    std::size_t start = pending.size();
    pending.resize(start + static_cast<std::size_t>(count));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        pending.data() + start, count, nullptr, nullptr);
}

}  // namespace platform
