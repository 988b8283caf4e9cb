#include "MessageDisplay.h"

#include <algorithm>
#include <cstring>

#include "Net.h"

namespace {

// The longest text of a message: a message's bytes less its NUL.
constexpr std::size_t HELD_LIMIT = MESSAGE_BUFFER_SIZE - 1;

const char HEX[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
}

// Length of the well-formed UTF-8 sequence at text[at] that ends before
// text[end], or 0 if there is none. Sets codePoint to the value it encodes.
std::size_t Utf8Sequence(const std::string& text, std::size_t at, std::size_t end,
                         unsigned& codePoint)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned lead = byte(at);
    std::size_t length;
    unsigned minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > end)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate)
        return 0;
    return length;
}

}  // namespace

std::string MakeVisible(const std::string& message)
{
    std::size_t end = message.size();
    if (end > 0 && message[end - 1] == '\n') {
        --end;
        if (end > 0 && message[end - 1] == '\r')
            --end;
    }

    std::string out;
    out.reserve(end);
    for (std::size_t at = 0; at < end;) {
        auto byte = static_cast<unsigned char>(message[at]);
        if (byte == '\t' || byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
            out += static_cast<char>(byte);
            ++at;
        } else if (byte < 0x20) {
            out += '^';
            out += static_cast<char>(byte + 0x40);
            ++at;
        } else if (byte == 0x7F) {
            out += "^?";
            ++at;
        } else {
            unsigned codePoint = 0;
            std::size_t length = Utf8Sequence(message, at, end, codePoint);
            if (length == 0) {
                AppendHex(out, byte);
                ++at;
            } else if (codePoint < 0xA0) {
                // A C1 control, written out in UTF-8.
                for (std::size_t i = 0; i < length; ++i)
                    AppendHex(out, static_cast<unsigned char>(message[at + i]));
                at += length;
            } else {
                out.append(message, at, length);
                at += length;
            }
        }
    }
    return out;
}

void MessageDisplay::Emit(const std::string& message, std::vector<std::string>& shown)
{
    shown.push_back(MakeVisible(message));
}

void MessageDisplay::Feed(const char* data, int count, std::vector<std::string>& shown)
{
    if (count <= 0)
        return;
    if (!stream) {
        const void* nul = std::memchr(data, '\0', static_cast<std::size_t>(count));
        std::size_t length = nul ? static_cast<const char*>(nul) - data : count;
        Emit(std::string(data, length), shown);
        return;
    }

    const char* end = data + count;
    while (data < end) {
        const char* nul = static_cast<const char*>(std::memchr(data, '\0', end - data));
        const char* stop = nul ? nul : end;
        while (data < stop) {
            // A full message's worth with still no NUL after it is shown
            // as it is; the NUL of a full-length message may yet come.
            if (held.size() == HELD_LIMIT) {
                Emit(held, shown);
                held.clear();
            }
            std::size_t take = std::min<std::size_t>(HELD_LIMIT - held.size(), stop - data);
            held.append(data, take);
            data += take;
        }
        if (nul) {
            Emit(held, shown);
            held.clear();
            data = nul + 1;
        }
    }
}

void MessageDisplay::Idle(std::vector<std::string>& shown)
{
    if (held.empty())
        return;
    Emit(held, shown);
    held.clear();
}
