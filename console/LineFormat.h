// A line of the conversation as the chat shows it and records it: who it
// comes from, its text (already made visible), and how it looks on a
// terminal, on a pipe and in a transcript. No I/O here.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

enum class LineKind {
    Sent,      // a line the operator typed, as typed, however many messages carry it
    Received,  // a line from the peer
    Notice,    // what the chat tells the operator ("* ...")
    Error,
};

struct ShownLine {
    LineKind kind;
    std::string text;
    bool operator==(const ShownLine&) const = default;
};

// How lines are shown where they go.
struct Look {
    bool marks = false;   // a terminal: who wrote each line is shown
    bool colour = false;  // and the terminal takes colour
    bool timestamps = false;
    // The terminal's width, 0 when not known: a line wider than that goes
    // on in rows of its own, each after as many spaces as its time and its
    // mark take, so that no row starts with its text.
    int columns = 0;
};

// Whether a terminal that can show colour should: the NO_COLOR convention
// (set and not empty: none) and TERM=dumb say no. A null TERM is a system
// that has none, which says nothing.
bool ColourWanted(const char* noColor, const char* term);

// The line as written, without its line end, or nothing when it is not
// shown there: a pipe shows what the operator typed nowhere, since the
// operator's input is not an echo, and shows each line as one, its bytes
// as they are. On a terminal of known width a line that does not fit is
// cut into rows joined by "\n", each after the first indented by its
// time's and mark's width (a notice's by its "* " too); its tabs then go
// out as the spaces they show as, so that the terminal never wraps a row
// itself. A terminal too narrow for the indent and a wide character wraps
// as it will. clock is "HH:MM:SS", used with timestamps.
bool FormatLine(const ShownLine& line, const Look& look, std::string_view clock, std::string& out);

// Local time as "HH:MM:SS", and as ISO 8601 with its offset from UTC
// ("2026-12-24T14:05:09+01:00").
using WallClock = std::chrono::system_clock;
std::string LocalClock(WallClock::time_point at);
std::string LocalIsoTime(WallClock::time_point at);

// The word a transcript gives each kind of line.
std::string_view KindWord(LineKind kind);
