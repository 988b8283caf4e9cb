#include "MessageDisplay.h"

#include "Utf8.h"

namespace {

const char HEX[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
}

bool Plain(unsigned char byte)
{
    return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
}

// Where the text that shows as it is, from at on, ends: printable ASCII,
// tab, and well-formed UTF-8 from U+00A0 on.
std::size_t UnchangedTo(std::string_view message, std::size_t at, std::size_t end)
{
    while (at < end) {
        auto byte = static_cast<unsigned char>(message[at]);
        if (Plain(byte)) {
            ++at;
            continue;
        }
        unsigned codePoint = 0;
        std::size_t length =
            byte < 0x80 ? 0 : Utf8Sequence(message.substr(at, end - at), codePoint);
        if (length == 0 || codePoint < 0xA0)
            break;
        at += length;
    }
    return at;
}

// The message less one trailing line end, "\n" or "\r\n".
std::size_t TextEnd(std::string_view message)
{
    std::size_t end = message.size();
    if (end > 0 && message[end - 1] == '\n') {
        --end;
        if (end > 0 && message[end - 1] == '\r')
            --end;
    }
    return end;
}

}  // namespace

std::string MakeVisible(std::string_view message)
{
    std::size_t end = TextEnd(message);
    std::string out;
    out.reserve(end);
    for (std::size_t at = 0; at < end;) {
        std::size_t run = UnchangedTo(message, at, end);
        out.append(message, at, run - at);
        at = run;
        if (at == end)
            break;

        auto byte = static_cast<unsigned char>(message[at]);
        if (byte < 0x20) {
            out += '^';
            out += static_cast<char>(byte + 0x40);
            ++at;
        } else if (byte == 0x7F) {
            out += "^?";
            ++at;
        } else {
            unsigned codePoint = 0;
            std::size_t length = Utf8Sequence(message.substr(at, end - at), codePoint);
            if (length == 0) {
                AppendHex(out, byte);
                ++at;
            } else {
                // A C1 control, written out in UTF-8: the only well-formed
                // sequence the run above stops at.
                for (std::size_t i = 0; i < length; ++i)
                    AppendHex(out, static_cast<unsigned char>(message[at + i]));
                at += length;
            }
        }
    }
    return out;
}

std::vector<std::string> VisibleLines(std::string_view message)
{
    std::vector<std::string> lines;
    std::size_t end = TextEnd(message);
    for (std::size_t at = 0;;) {
        std::size_t stop = message.find('\n', at);
        if (stop == std::string_view::npos || stop >= end) {
            lines.push_back(MakeVisible(message.substr(at, end - at)));
            return lines;
        }
        // The part less its line end; a lone "\r" elsewhere stays text.
        std::size_t partEnd = stop > at && message[stop - 1] == '\r' ? stop - 1 : stop;
        lines.push_back(MakeVisible(message.substr(at, partEnd - at)));
        at = stop + 1;
    }
}

std::size_t UnchangedLength(std::string_view message)
{
    std::size_t end = TextEnd(message);
    return UnchangedTo(message, 0, end) == end ? end : std::string_view::npos;
}
