// The choices in how a conversation line looks: where the operator's own
// lines show, what marks who wrote a line, when colour is used, and the
// transcript's time with its offset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "LineFormat.h"
#include "Transcript.h"

namespace {

std::string Format(LineKind kind, const std::string& text, const Look& look)
{
    std::string out;
    if (!FormatLine({kind, text}, look, "14:05:09", out))
        return "(not shown)";
    return out;
}

TEST(LineFormat, APipeShowsWhatItShowedBeforeAndNotTheOperatorsLines)
{
    const Look pipe;
    EXPECT_EQ(Format(LineKind::Received, "hello", pipe), "hello");
    EXPECT_EQ(Format(LineKind::Notice, "* Client 127.0.0.1:5 connected", pipe),
              "* Client 127.0.0.1:5 connected");
    EXPECT_EQ(Format(LineKind::Error, "Bind failed: Address is already in use", pipe),
              "Bind failed: Address is already in use");
    EXPECT_EQ(Format(LineKind::Sent, "typed", pipe), "(not shown)");
    Look stamped;
    stamped.timestamps = true;
    EXPECT_EQ(Format(LineKind::Received, "hello", stamped), "14:05:09 hello");
    EXPECT_EQ(Format(LineKind::Sent, "typed", stamped), "(not shown)");
}

TEST(LineFormat, ATerminalMarksWhoWroteEachLineAndColoursOnlyTheMark)
{
    Look plain;
    plain.marks = true;
    Look coloured = plain;
    coloured.colour = true;
    Look stamped = coloured;
    stamped.timestamps = true;
    const struct {
        LineKind kind;
        const Look& look;
        const char* shown;
    } cases[] = {
        {LineKind::Sent, plain, "<you> text"},
        {LineKind::Received, plain, "<peer> text"},
        {LineKind::Notice, plain, "text"},
        {LineKind::Error, plain, "text"},
        {LineKind::Sent, coloured, "\x1b[32m<you>\x1b[0m text"},
        {LineKind::Received, coloured, "\x1b[36m<peer>\x1b[0m text"},
        {LineKind::Notice, coloured, "\x1b[33mtext\x1b[0m"},
        {LineKind::Error, coloured, "\x1b[31mtext\x1b[0m"},
        {LineKind::Received, stamped, "14:05:09 \x1b[36m<peer>\x1b[0m text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.kind, "text", c.look), c.shown) << KindWord(c.kind);
}

TEST(LineFormat, ColourIsLeftOutWhenTheEnvironmentSaysSo)
{
    EXPECT_TRUE(ColourWanted(nullptr, "xterm-256color"));
    EXPECT_TRUE(ColourWanted("", "xterm"));       // NO_COLOR set but empty asks nothing
    EXPECT_TRUE(ColourWanted(nullptr, nullptr));  // Windows has no TERM
    EXPECT_FALSE(ColourWanted("1", "xterm"));
    EXPECT_FALSE(ColourWanted(nullptr, "dumb"));
}

#ifndef _WIN32
// POSIX TZ names; Windows reads its own zone settings.
TEST(Transcript, TimeCarriesTheLocalOffset)
{
    const char* saved = std::getenv("TZ");
    std::string before = saved ? saved : "";
    // 2026-12-24T13:05:09Z.
    auto at = WallClock::from_time_t(1798117509);
    const struct {
        const char* zone;
        const char* time;
    } cases[] = {
        {"UTC0", "2026-12-24T13:05:09+00:00"},
        {"CET-1", "2026-12-24T14:05:09+01:00"},
        {"NST+3:30", "2026-12-24T09:35:09-03:30"},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(LocalIsoTime(at), c.time) << c.zone;
    }
    EXPECT_EQ(TranscriptLine({LineKind::Sent, "hi ^G"}, "2026-12-24T14:05:09+01:00"),
              "2026-12-24T14:05:09+01:00 sent hi ^G");
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
#endif

}  // namespace
