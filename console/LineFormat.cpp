#include "LineFormat.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "Utf8.h"

namespace {

// The marks a chat user knows from IRC: the writer in angle brackets,
// notices already begin with "* ". Colour only adds to them.
constexpr std::string_view SENT_MARK = "<you>";
constexpr std::string_view RECEIVED_MARK = "<peer>";

constexpr std::string_view GREEN = "\x1b[32m";
constexpr std::string_view CYAN = "\x1b[36m";
constexpr std::string_view YELLOW = "\x1b[33m";
constexpr std::string_view RED = "\x1b[31m";
constexpr std::string_view PLAIN = "\x1b[0m";

constexpr int TAB_STOP = 8;
// The widest character takes two columns: a terminal that leaves fewer
// after the indent could never hold it on a row, and its lines are not cut.
constexpr int NARROWEST_ROW = 2;

// Appends text, already made visible, as a terminal `columns` wide would
// show it from column `from`: where a character would not fit in what is
// left of the row, a new row starts after indent spaces. A tab becomes the
// spaces to the next tab stop, or to the row's end.
void AppendWrapped(std::string_view text, int from, int indent, int columns, std::string& out)
{
    int column = from;
    for (std::size_t at = 0; at < text.size();) {
        const bool tab = text[at] == '\t';
        unsigned codePoint = 0;
        std::size_t length = std::max<std::size_t>(Utf8Sequence(text.substr(at), codePoint), 1);
        int width = tab || length == 1 ? 1 : CodePointWidth(codePoint);
        if (width > 0 && column + width > columns) {
            out += '\n';
            out.append(static_cast<std::size_t>(indent), ' ');
            column = indent;
        }
        if (tab) {
            width = std::min(TAB_STOP - column % TAB_STOP, columns - column);
            out.append(static_cast<std::size_t>(width), ' ');
        } else {
            out.append(text, at, length);
        }
        column += width;
        at += length;
    }
}

// Appends the text after a prefix of `from` columns, wrapped with indent
// on a terminal of known width wide enough for it, else as it is.
void AppendText(std::string_view text, int from, int indent, const Look& look, std::string& out)
{
    if (look.marks && look.columns - indent >= NARROWEST_ROW)
        AppendWrapped(text, from, indent, look.columns, out);
    else
        out += text;
}

int Width(std::string_view ascii)
{
    return static_cast<int>(ascii.size());
}

// Both calls fill a tm of our own rather than the shared one of localtime, but take their
// arguments in opposite order.
std::tm Local(WallClock::time_point at)
{
    std::time_t seconds = WallClock::to_time_t(at);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long year, unsigned month, unsigned day)
{
    // Years are counted from March, so that a leap day comes last: January and February belong to
    // the year before.
    year -= month <= 2;
    // Rounds down for negative years too: -1 gives era -1, not 0.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, the fraction gives the days before the month: April (1) gives 155 / 5
    // = 31.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days; the last term moves day 0 from 1 March of year 0 to
    // 1970-01-01.
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

}  // namespace

bool ColourWanted(const char* noColor, const char* term)
{
    // A variable set but empty counts as not set.
    if (noColor && *noColor)
        return false;
    return !(term && std::string_view(term) == "dumb");
}

bool FormatLine(const ShownLine& line, const Look& look, std::string_view clock, std::string& out)
{
    out.clear();
    if (!look.marks && line.kind == LineKind::Sent)
        return false;
    int prefix = 0;
    if (look.timestamps) {
        out += clock;
        out += ' ';
        prefix = Width(clock) + 1;
    }
    if (!look.marks) {
        out += line.text;
        return true;
    }
    std::string_view colour;
    std::string_view mark;
    switch (line.kind) {
        case LineKind::Sent: colour = GREEN, mark = SENT_MARK; break;
        case LineKind::Received: colour = CYAN, mark = RECEIVED_MARK; break;
        case LineKind::Notice: colour = YELLOW; break;
        case LineKind::Error: colour = RED; break;
    }
    // The peer's text keeps the terminal's own colour: only the mark, a
    // notice and an error are coloured.
    const bool coloured = look.colour;
    if (!mark.empty()) {
        if (coloured)
            out += colour;
        out += mark;
        if (coloured)
            out += PLAIN;
        out += ' ';
        prefix += Width(mark) + 1;
        AppendText(line.text, prefix, prefix, look, out);
    } else {
        if (coloured)
            out += colour;
        // A notice's rows line up under its text, after its "* ".
        const bool notice = line.kind == LineKind::Notice && line.text.starts_with("* ");
        AppendText(line.text, prefix, prefix + (notice ? 2 : 0), look, out);
        if (coloured)
            out += PLAIN;
    }
    return true;
}

std::string LocalClock(WallClock::time_point at)
{
    std::tm local = Local(at);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string LocalIsoTime(WallClock::time_point at)
{
    std::tm local = Local(at);
    // The offset is what the local date and time are ahead of UTC; worked
    // out here because Windows' strftime gives a zone name for %z.
    long long localSeconds =
        DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            86400 +
        local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    // The local fields, counted as if they were UTC, less the true time: 21:00 local at 00:30 UTC
    // the next day gives -12600, shown as -03:30.
    long long offset = localSeconds - static_cast<long long>(WallClock::to_time_t(at));
    char sign = offset < 0 ? '-' : '+';
    // The sign is already taken, so the division and remainder work on a positive number.
    long long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, static_cast<int>(minutes / 60 % 100),
                  static_cast<int>(minutes % 60));
    return text;
}

std::string_view KindWord(LineKind kind)
{
    switch (kind) {
        case LineKind::Sent: return "sent";
        case LineKind::Received: return "received";
        case LineKind::Notice: return "notice";
        case LineKind::Error: return "error";
    }
    // Reached only by a value that is none of the enumerators.
    return "error";
}
