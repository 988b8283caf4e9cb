// The Windows console's cooked reads: a line from ReadConsoleW, converted
// to the UTF-8 the dialogue reads.
#include "CookedReader.h"

#include <algorithm>
#include <cstring>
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
    // What was handed out may be a typed secret: the rest moves to the
    // front, and the bytes it leaves are wiped before the string is cut.
    std::size_t rest = pending.size() - count;
    std::memmove(pending.data(), pending.data() + count, rest);
    SecureZeroMemory(pending.data() + rest, count);
    pending.resize(rest);
    return static_cast<int>(count);
}

namespace {
// A line as the console gave it and as it was converted, wiped when it goes.
struct ReadLineBuffers {
    wchar_t wide[1024];
    std::wstring text;
    ~ReadLineBuffers()
    {
        SecureZeroMemory(wide, sizeof wide);
        text.resize(text.capacity());
        SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    }
};
}  // namespace

void CookedReader::ReadLine()
{
    ReadLineBuffers buffers;
    wchar_t* wide = buffers.wide;
    DWORD got = 0;
    if (!ReadConsoleW(input, wide, static_cast<DWORD>(std::size(buffers.wide)), &got, nullptr)) {
        ended = true;
        return;
    }
    std::wstring& text = buffers.text;
    text.assign(wide, got);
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
    // Room made first, so that no growth leaves an unwiped copy behind.
    if (pending.capacity() < start + static_cast<std::size_t>(count)) {
        std::string larger;
        larger.reserve(start + static_cast<std::size_t>(count));
        larger.assign(pending);
        pending.resize(pending.capacity());
        SecureZeroMemory(pending.data(), pending.size());
        pending.swap(larger);
    }
    pending.resize(start + static_cast<std::size_t>(count));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        pending.data() + start, count, nullptr, nullptr);
}

}  // namespace platform
