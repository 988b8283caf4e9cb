#include "Utf8.h"

namespace {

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
