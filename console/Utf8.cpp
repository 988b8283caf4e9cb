#include "Utf8.h"

#include <algorithm>
#include <iterator>

namespace {

struct Range {
    unsigned first, last;
};

// Characters that terminals give two columns: the CJK, Hangul and
// fullwidth blocks and the emoji of the supplementary plane. The emoji
// scattered through the BMP (a few dozen) count one column: a row count
// that is one short at worst leaves a stale row above the line, and a
// table of every wide character is not worth that.
constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Characters that take no column of their own: combining marks (an
// accent typed after its letter), zero-width spaces and joiners,
// variation selectors.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

template <std::size_t N>
bool In(const Range (&ranges)[N], unsigned codePoint)
{
    return std::any_of(std::begin(ranges), std::end(ranges), [&](const Range& range) {
        return codePoint >= range.first && codePoint <= range.last;
    });
}

// How long the sequence a lead byte starts is: 1 for ASCII, 0 for a byte
// that starts none (a continuation byte, or one no well-formed text holds).
std::size_t LeadLength(unsigned lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

}  // namespace

std::size_t Utf8Sequence(std::string_view text, unsigned& codePoint)
{
    if (text.empty())
        return 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned lead = byte(0);
    std::size_t length = LeadLength(lead);
    if (length <= 1) {
        codePoint = lead;
        return length;
    }
    // The lead keeps 7 - length bits of the value; the shortest value of
    // each length rules out overlong forms.
    const unsigned minimum[] = {0x80, 0x800, 0x10000};
    codePoint = lead & (0x7Fu >> length);
    if (length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned next = byte(i);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < minimum[length - 2] || codePoint > 0x10FFFF || surrogate)
        return 0;
    return length;
}

std::size_t Utf8Cut(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    // A sequence is at most 4 bytes long: only one starting in the last 3
    // bytes before the limit can straddle it.
    std::size_t from = limit > 3 ? limit - 3 : 0;
    for (std::size_t at = from; at < limit; ++at) {
        unsigned codePoint = 0;
        std::size_t length = Utf8Sequence(text.substr(at), codePoint);
        if (length > 1 && at + length > limit && at > 0)
            return at;
    }
    return limit;
}

std::size_t Utf8LastCharacter(std::string_view text)
{
    if (text.empty())
        return 0;
    std::size_t from = text.size() > 4 ? text.size() - 4 : 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        unsigned codePoint = 0;
        std::size_t length = Utf8Sequence(text.substr(at), codePoint);
        if (length > 0 && at + length == text.size())
            return at;
    }
    return text.size() - 1;
}

std::size_t Utf8Unfinished(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t count = 1; count <= 3 && count <= text.size(); ++count) {
        std::size_t at = text.size() - count;
        unsigned lead = byte(at);
        if ((lead & 0xC0) == 0x80)
            continue;  // a continuation byte: the lead is further back
        std::size_t length = LeadLength(lead);
        if (length <= count)
            return 0;
        if (count == 1)
            return 1;
        // The second byte's range is narrower after these leads: below it the
        // sequence would be overlong, above it a surrogate or past U+10FFFF.
        unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        unsigned second = byte(at + 1);
        return second >= low && second <= high ? count : 0;
    }
    return 0;
}

int CodePointWidth(unsigned codePoint)
{
    if (In(ZERO_WIDTH, codePoint))
        return 0;
    return In(WIDE, codePoint) ? 2 : 1;
}
