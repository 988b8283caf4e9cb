#include "MessageDisplay.h"

#include <algorithm>
#include <cstring>

#include "Message.h"
#include "Utf8.h"

namespace {

// A full line and the rest of a character that starts before its end: with
// that much held, where to cut the line is known.
constexpr std::size_t HELD_MAX = MESSAGE_TEXT_MAX + 3;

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

// The first byte in [from, end) equal to byte, or end.
const char* Find(const char* from, const char* end, char byte)
{
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
}

void Show(std::string_view text, std::vector<std::string>& shown)
{
    shown.push_back(MakeVisible(text));
}

}  // namespace

std::string MakeVisible(std::string_view message)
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

void MessageDisplay::Feed(const char* data, int count, Clock::time_point now,
                          std::vector<std::string>& shown)
{
    if (count <= 0)
        return;
    const char* end = data + count;
    if (!stream) {
        Show(std::string_view(data, Find(data, end, '\0') - data), shown);
        return;
    }

    lastArrival = now;
    if (crHeld) {
        crHeld = false;
        if (*data == '\n') {
            EndLine(data, data, true, shown);
            ++data;
        } else {
            const char cr = '\r';
            Hold(&cr, &cr + 1, shown);
        }
    }
    if (data == end)
        return;

    // Each search runs over a stretch once: the newline search stops at the
    // next NUL, and starts again only once the read has passed what it found.
    const char* nul = Find(data, end, '\0');
    const char* newline = Find(data, nul, '\n');
    while (data < end) {
        if (nul < data)
            nul = Find(data, end, '\0');
        if (newline < data)
            newline = Find(data, nul, '\n');
        // The first terminator: a newline if there is one before the NUL.
        const char* stop = newline;
        if (stop == end) {
            crHeld = end[-1] == '\r';
            Hold(data, end - (crHeld ? 1 : 0), shown);
            return;
        }
        EndLine(data, stop, *stop == '\n', shown);
        data = stop + 1;
    }
}

void MessageDisplay::EndLine(const char* begin, const char* stop, bool newline,
                             std::vector<std::string>& shown)
{
    if (newline && stop > begin && stop[-1] == '\r')
        --stop;
    if (held.empty()) {
        // The common case, a whole line in one read: shown straight from it.
        std::string_view text(begin, static_cast<std::size_t>(stop - begin));
        if (text.size() <= MESSAGE_TEXT_MAX) {
            Finish(text, newline, shown);
            return;
        }
    }
    Hold(begin, stop, shown);
    std::string_view text = held;
    if (text.size() > MESSAGE_TEXT_MAX) {
        std::size_t cut = Utf8Cut(text, MESSAGE_TEXT_MAX);
        Show(text.substr(0, cut), shown);
        text.remove_prefix(cut);
    }
    Finish(text, newline, shown);
    held.clear();
}

void MessageDisplay::Finish(std::string_view text, bool newline, std::vector<std::string>& shown)
{
    bool claimed = text.empty() && (claim == Claim::AnyEnd || (claim == Claim::Nul && !newline));
    if (!claimed)
        Show(text, shown);
    claim = newline ? Claim::Nul : Claim::None;
}

void MessageDisplay::Hold(const char* begin, const char* stop, std::vector<std::string>& shown)
{
    while (begin < stop) {
        std::size_t take =
            std::min<std::size_t>(HELD_MAX - held.size(), static_cast<std::size_t>(stop - begin));
        held.append(begin, take);
        begin += take;
        claim = Claim::None;
        CutFullLine(shown);
    }
}

void MessageDisplay::CutFullLine(std::vector<std::string>& shown)
{
    if (held.size() < MESSAGE_TEXT_MAX)
        return;
    // A character begun before the limit and not complete yet may straddle
    // it: the line is cut before it or after the limit, its next bytes say.
    // Should the line end first, it is whole and not cut at all.
    std::size_t unfinished = Utf8Unfinished(held);
    if (unfinished > 0 && held.size() - unfinished < MESSAGE_TEXT_MAX)
        return;
    std::size_t cut = Utf8Cut(held, MESSAGE_TEXT_MAX);
    Show(std::string_view(held).substr(0, cut), shown);
    held.erase(0, cut);
    // A full-length line shown at once: the terminator that comes next is
    // its own, not an empty line's.
    if (held.empty())
        claim = Claim::AnyEnd;
}

void MessageDisplay::ShowHeld(std::vector<std::string>& shown)
{
    if (crHeld) {
        held += '\r';
        crHeld = false;
    }
    std::string_view text = held;
    if (text.size() > MESSAGE_TEXT_MAX) {
        std::size_t cut = Utf8Cut(text, MESSAGE_TEXT_MAX);
        Show(text.substr(0, cut), shown);
        text.remove_prefix(cut);
    }
    if (!text.empty())
        Show(text, shown);
    held.clear();
}

void MessageDisplay::Expire(Clock::time_point now, std::vector<std::string>& shown)
{
    if ((held.empty() && !crHeld) || now - lastArrival < HOLD_TIME)
        return;
    ShowHeld(shown);
    // The sender may end the line late: its terminator shows no empty line.
    claim = Claim::AnyEnd;
}

void MessageDisplay::Flush(std::vector<std::string>& shown)
{
    ShowHeld(shown);
    // Whoever comes next starts afresh.
    claim = Claim::None;
}

std::optional<MessageDisplay::Clock::time_point> MessageDisplay::Deadline() const
{
    if (held.empty() && !crHeld)
        return std::nullopt;
    return lastArrival + HOLD_TIME;
}
