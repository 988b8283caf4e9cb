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
    return byte == '\t' || byte == '\n' || (byte >= 0x20 && byte < 0x7F);
}

}  // namespace

// On a message's way from the wake-up to the screen: kept with the rest of
// that way (see RunChat).
[[gnu::hot]] std::string MakeVisible(std::string_view message)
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
        std::size_t run = at;
        while (run < end && Plain(static_cast<unsigned char>(message[run])))
            ++run;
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
