// Feeds the message decoder bytes built from the fuzzer's input, split into
// reads at places the fuzzer picks, and checks what it would show:
// - nothing in it can act as a terminal control, and it is valid UTF-8;
// - no shown line holds a line end: each line a message holds, a datagram's
//   included, is a line of its own with its mark;
// - on a terminal of a width the fuzzer picks, every row of the screen
//   starts with a mark, a timestamp, or the continuation's indent, is no
//   wider than the terminal, and the rows hold the line's text, nothing
//   lost or added;
// - over a stream, the lines come out the same however the bytes were split
//   and however the reads were spaced within the hold time;
// - a burst of lines, each with no terminator inside and at most a full
//   line long, shows each line whole, once and in order;
// - valid UTF-8 shows as valid UTF-8 line by line: no line is cut inside a
//   character, and no line is cut shorter than the next character needs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Fuzzing.h"
#include "LineFormat.h"
#include "Message.h"
#include "MessageDisplay.h"
#include "Utf8.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// The lines given as the chat shows them.
Lines Visible(const Lines& given)
{
    Lines shown;
    for (const std::string& line : given) {
        for (std::string& part : VisibleLines(line))
            shown.push_back(std::move(part));
    }
    return shown;
}

// Feeds the bytes in reads of 1 to 300 bytes, each less than the hold time
// after the one before, with a check for held bytes just before each would
// be due; then the peer leaves.
Lines FeedSplit(bool stream, const std::string& bytes, Splitter& splitter)
{
    MessageDecoder decoder(stream);
    Lines given;
    auto now = MessageDecoder::Clock::time_point{} + 1h;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = std::min<std::size_t>(1 + splitter.Next(300), bytes.size() - at);
        decoder.Feed(bytes.data() + at, static_cast<int>(length), now, given);
        at += length;
        if (auto deadline = decoder.Deadline())
            Require(*deadline == now + MessageDecoder::HOLD_TIME);
        now += std::chrono::milliseconds(splitter.Next(500));
        decoder.Expire(now, given);
    }
    decoder.Flush(given);
    Require(!decoder.Deadline());
    return Visible(given);
}

Lines FeedWhole(const std::string& bytes)
{
    MessageDecoder decoder(true);
    Lines given;
    decoder.Feed(bytes.data(), static_cast<int>(bytes.size()), MessageDecoder::Clock::now(), given);
    decoder.Flush(given);
    return Visible(given);
}

// Whether the text is well-formed UTF-8 with no control other than tab.
bool Harmless(std::string_view text)
{
    while (!text.empty()) {
        unsigned codePoint = 0;
        std::size_t length = Utf8Sequence(text, codePoint);
        if (length == 0)
            return false;
        bool c0 = codePoint < 0x20 && codePoint != '\t';
        bool c1 = codePoint >= 0x7F && codePoint < 0xA0;
        if (c0 || c1)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

// The text with its spaces left out: what rows hold of it, their indents
// and a tab's spaces aside.
std::string Inked(std::string_view text)
{
    std::string inked;
    for (char byte : text)
        if (byte != ' ' && byte != '\t')
            inked += byte;
    return inked;
}

int Columns(std::string_view row)
{
    int columns = 0;
    while (!row.empty()) {
        unsigned codePoint = 0;
        std::size_t length = Utf8Sequence(row, codePoint);
        Require(length > 0);
        columns += CodePointWidth(codePoint);
        row.remove_prefix(length);
    }
    return columns;
}

// Each line as a terminal `columns` wide shows it, the peer's mark before
// it, with the time or without.
void CheckRows(const Lines& shown, int columns, bool timestamps)
{
    Look look;
    look.marks = true;
    look.timestamps = timestamps;
    look.columns = columns;
    const std::string lead = timestamps ? "14:05:09 <peer> " : "<peer> ";
    const std::string indent(lead.size(), ' ');
    std::string out;
    for (const std::string& line : shown) {
        Require(FormatLine({LineKind::Received, line}, look, "14:05:09", out));
        Require(out.compare(0, lead.size(), lead) == 0);
        std::string text;
        std::string_view rest = out;
        for (bool first = true;; first = false) {
            std::size_t end = rest.find('\n');
            std::string_view row = rest.substr(0, end);
            Require(row.find('\t') == std::string_view::npos);
            Require(Columns(row) <= columns);
            std::string_view start = first ? std::string_view(lead) : indent;
            Require(row.substr(0, start.size()) == start);
            // A row goes on only for text that did not fit on the one before.
            Require(first || row.size() > start.size());
            text += row.substr(start.size());
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        Require(Inked(text) == Inked(line));
    }
}

void CheckArbitraryBytes(const std::string& input, unsigned seed)
{
    Splitter splitter(seed);
    Lines split = FeedSplit(true, input, splitter);
    Require(split == FeedWhole(input));
    for (const std::string& line : split)
        Require(Harmless(line));

    MessageDecoder datagrams(false);
    Lines given;
    datagrams.Feed(input.data(), static_cast<int>(input.size()), MessageDecoder::Clock::now(),
                   given);
    Lines shown = Visible(given);
    for (const std::string& line : shown)
        Require(Harmless(line));
    // The mark and the widest character fit, and some widths at most rows.
    const int indent = (seed & 1) ? 16 : 7;
    CheckRows(shown, indent + 2 + static_cast<int>(seed >> 1) % 80, seed & 1);
    CheckRows(split, indent + 2 + static_cast<int>(seed >> 2) % 40, seed & 1);
}

// The input's NUL-separated parts, newlines dropped and each cut to a full
// line, are the lines; each is sent with a terminator the seed picks, except
// where that terminator would be read another way.
void CheckBurstOfLines(const std::string& input, unsigned seed)
{
    Splitter splitter(seed ^ 0x5A5A5A5Au);
    Lines lines;
    lines.emplace_back();
    for (char byte : input) {
        if (byte == '\0')
            lines.emplace_back();
        else if (byte != '\n' && lines.back().size() < MESSAGE_TEXT_MAX)
            lines.back() += byte;
    }

    using namespace std::string_view_literals;
    static const std::string_view ENDS[] = {"\0"sv, "\n"sv, "\r\n"sv, "\n\0"sv, "\r\n\0"sv};
    std::string bytes;
    Lines expected;
    bool afterNewline = false;
    for (const std::string& line : lines) {
        std::string_view end = ENDS[splitter.Next(5)];
        // "\r" then "\n" is one line end, and a lone NUL right after a line
        // end belongs to it.
        bool endsInCr = !line.empty() && line.back() == '\r';
        if (endsInCr && end.front() == '\n')
            end = ENDS[0];
        if (line.empty() && afterNewline && end.front() == '\0')
            end = ENDS[1];
        bytes += line;
        bytes += end;
        expected.push_back(MakeVisible(line));
        afterNewline = end.back() == '\n';
    }
    Require(FeedSplit(true, bytes, splitter) == expected);
}

// Valid UTF-8 from the input: ASCII stays (NUL and newline end lines, other
// controls and the backslash become letters, so that any escape in what is
// shown is one the display made), other bytes pick a character of two,
// three or four bytes.
std::string ValidText(const std::string& input)
{
    std::string text;
    for (char c : input) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            bool other = (byte < 0x20 && byte != '\0' && byte != '\n') || byte == 0x7F;
            text += other || byte == '\\' ? static_cast<char>('a' + byte % 26) : c;
            continue;
        }
        unsigned width = byte % 3;
        if (width == 0) {
            unsigned codePoint = 0xA0 + byte;  // past the C1 controls
            text += static_cast<char>(0xC0 | codePoint >> 6);
            text += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else if (width == 1) {
            unsigned codePoint = 0x800 + byte * 200;  // below the surrogates
            text += static_cast<char>(0xE0 | codePoint >> 12);
            text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            unsigned codePoint = 0x10000 + byte * 4000;
            text += static_cast<char>(0xF0 | codePoint >> 18);
            text += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }
    return text;
}

void CheckValidText(const std::string& input, unsigned seed)
{
    std::string text = ValidText(input);
    Splitter splitter(seed ^ 0xA5A5A5A5u);
    Lines shown = FeedSplit(true, text, splitter);
    auto terminator = [&](std::size_t at) { return text[at] == '\0' || text[at] == '\n'; };
    // Each line is the text where the one before it stopped, past any line
    // ends; it stops at a line end or where the next character would not fit.
    std::size_t at = 0;
    for (const std::string& line : shown) {
        Require(Harmless(line));
        Require(line.find('\\') == std::string::npos);
        Require(line.size() <= MESSAGE_TEXT_MAX);
        if (line.empty())
            continue;
        while (at < text.size() && terminator(at))
            ++at;
        Require(text.compare(at, line.size(), line) == 0);
        at += line.size();
        if (at < text.size() && !terminator(at)) {
            unsigned codePoint = 0;
            std::size_t next = Utf8Sequence(std::string_view(text).substr(at), codePoint);
            Require(next > 0 && line.size() + next > MESSAGE_TEXT_MAX);
        }
    }
    while (at < text.size() && terminator(at))
        ++at;
    Require(at == text.size());
    // Wide characters and those of no width at the rows' ends.
    CheckRows(shown, 9 + static_cast<int>(seed % 23), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte seeds where the reads are cut.
    unsigned seed = data[0];
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckArbitraryBytes(input, seed);
    CheckBurstOfLines(input, seed);
    CheckValidText(input, seed);
    return 0;
}
