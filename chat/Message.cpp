#include "Message.h"

#include <algorithm>
#include <cstring>

#include "Utf8.h"

namespace {

// A full line and the rest of a character that starts before its end: with
// that much held, where to cut the line is known.
constexpr std::size_t HELD_MAX = MESSAGE_TEXT_MAX + 3;

// The first byte in [from, end) equal to byte, or end.
const char* Find(const char* from, const char* end, char byte)
{
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
}

void Emit(std::string_view text, std::vector<std::string>& lines)
{
    lines.emplace_back(text);
}

}  // namespace

std::vector<std::string> EncodeLine(std::string_view line)
{
    std::vector<std::string> messages;
    do {
        std::size_t cut = Utf8Cut(line, MESSAGE_TEXT_MAX);
        std::string message;
        message.reserve(cut + 1);
        message.append(line.substr(0, cut));
        message += '\0';
        messages.push_back(std::move(message));
        line.remove_prefix(cut);
    } while (!line.empty());
    return messages;
}

std::optional<std::string_view> MessageDecoder::WholeLine(const char* data, int count)
{
    if (count <= 0)
        return std::nullopt;
    const char* end = data + count;
    if (!stream)
        return std::string_view(data, static_cast<std::size_t>(Find(data, end, '\0') - data));

    // One terminator, the last byte, and nothing held that the line would
    // continue or a lone "\r" that a "\n" would end.
    const char* stop = end - 1;
    if (Holding() || (*stop != '\0' && *stop != '\n') || Find(data, stop, '\0') != stop ||
        Find(data, stop, '\n') != stop)
        return std::nullopt;
    bool newline = *stop == '\n';
    if (newline && stop > data && stop[-1] == '\r')
        --stop;
    std::string_view text(data, static_cast<std::size_t>(stop - data));
    // An empty line that a terminator before it may claim, and a line too
    // long for one message, take Feed's longer way.
    if (text.empty() || text.size() > MESSAGE_TEXT_MAX)
        return std::nullopt;
    claim = newline ? Claim::Nul : Claim::None;
    return text;
}

void MessageDecoder::Feed(const char* data, int count, std::vector<std::string>& lines)
{
    if (std::optional<std::string_view> text = WholeLine(data, count)) {
        Emit(*text, lines);
        return;
    }
    // Whatever is left is a stream's: a datagram is always a whole line.
    if (count <= 0 || !stream)
        return;
    const char* end = data + count;

    if (crHeld) {
        crHeld = false;
        if (*data == '\n') {
            EndLine(data, data, true, lines);
            ++data;
        } else {
            const char cr = '\r';
            Hold(&cr, &cr + 1, lines);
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
            Hold(data, end - (crHeld ? 1 : 0), lines);
            return;
        }
        EndLine(data, stop, *stop == '\n', lines);
        data = stop + 1;
    }
}

void MessageDecoder::EndLine(const char* begin, const char* stop, bool newline,
                             std::vector<std::string>& lines)
{
    if (newline && stop > begin && stop[-1] == '\r')
        --stop;
    if (held.empty()) {
        // The common case, a whole line in one read: taken straight from it.
        std::string_view text(begin, static_cast<std::size_t>(stop - begin));
        if (text.size() <= MESSAGE_TEXT_MAX) {
            Finish(text, newline, lines);
            return;
        }
    }
    Hold(begin, stop, lines);
    std::string_view text = held;
    if (text.size() > MESSAGE_TEXT_MAX) {
        std::size_t cut = Utf8Cut(text, MESSAGE_TEXT_MAX);
        Emit(text.substr(0, cut), lines);
        text.remove_prefix(cut);
    }
    Finish(text, newline, lines);
    held.clear();
}

void MessageDecoder::Finish(std::string_view text, bool newline, std::vector<std::string>& lines)
{
    bool claimed = text.empty() && (claim == Claim::AnyEnd || (claim == Claim::Nul && !newline));
    if (!claimed)
        Emit(text, lines);
    claim = newline ? Claim::Nul : Claim::None;
}

void MessageDecoder::Hold(const char* begin, const char* stop, std::vector<std::string>& lines)
{
    while (begin < stop) {
        std::size_t take =
            std::min<std::size_t>(HELD_MAX - held.size(), static_cast<std::size_t>(stop - begin));
        held.append(begin, take);
        begin += take;
        claim = Claim::None;
        CutFullLine(lines);
    }
}

void MessageDecoder::CutFullLine(std::vector<std::string>& lines)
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
    Emit(std::string_view(held).substr(0, cut), lines);
    held.erase(0, cut);
    // A full-length line given at once: the terminator that comes next is
    // its own, not an empty line's.
    if (held.empty())
        claim = Claim::AnyEnd;
}

void MessageDecoder::GiveHeld(std::vector<std::string>& lines)
{
    if (crHeld) {
        held += '\r';
        crHeld = false;
    }
    std::string_view text = held;
    if (text.size() > MESSAGE_TEXT_MAX) {
        std::size_t cut = Utf8Cut(text, MESSAGE_TEXT_MAX);
        Emit(text.substr(0, cut), lines);
        text.remove_prefix(cut);
    }
    if (!text.empty())
        Emit(text, lines);
    held.clear();
}

void MessageDecoder::Expire(Clock::time_point now, std::vector<std::string>& lines)
{
    if (!Holding() || now - lastArrival < HOLD_TIME)
        return;
    GiveHeld(lines);
    // The sender may end the line late: its terminator shows no empty line.
    claim = Claim::AnyEnd;
}

void MessageDecoder::Flush(std::vector<std::string>& lines)
{
    GiveHeld(lines);
    // Whoever comes next starts afresh.
    claim = Claim::None;
}

std::optional<MessageDecoder::Clock::time_point> MessageDecoder::Deadline() const
{
    if (!Holding())
        return std::nullopt;
    return lastArrival + HOLD_TIME;
}
