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

// On a terminal a line wider than the screen goes on in rows indented by
// its mark, so that no row starts with the peer's text and looks like a
// line of the chat's own; a pipe gets the line as it is, however wide.
TEST(LineFormat, ALineWiderThanTheTerminalGoesOnInRowsIndentedByItsMark)
{
    auto on = [](int columns, bool timestamps = false, bool colour = false) {
        Look look;
        look.marks = true;
        look.columns = columns;
        look.timestamps = timestamps;
        look.colour = colour;
        return look;
    };
    Look pipe;
    pipe.columns = 20;
    pipe.timestamps = true;
    const std::string x73(73, 'x');
    const std::string indent7(7, ' ');
    const struct {
        const char* what;
        LineKind kind;
        std::string text;
        Look look;
        std::string shown;
    } cases[] = {
        {"fits exactly", LineKind::Received, std::string(13, 'x'), on(20),
         "<peer> " + std::string(13, 'x')},
        {"one over", LineKind::Received, std::string(14, 'x'), on(20),
         "<peer> " + std::string(13, 'x') + "\n" + indent7 + "x"},
        {"a forged line at 80 columns", LineKind::Received, x73 + "<you> I never typed this",
         on(80), "<peer> " + x73 + "\n" + indent7 + "<you> I never typed this"},
        {"three rows", LineKind::Received, std::string(10, 'a') + std::string(3, 'b'), on(12),
         "<peer> aaaaa\n" + indent7 + "aaaaa\n" + indent7 + "bbb"},
        {"the operator's own", LineKind::Sent, "abcdefgh", on(10), "<you> abcd\n      efgh"},
        {"with the time", LineKind::Received, "abcdefgh", on(20, true),
         "14:05:09 <peer> abcd\n" + std::string(16, ' ') + "efgh"},
        {"coloured", LineKind::Received, "abcdefgh", on(10, false, true),
         "\x1b[36m<peer>\x1b[0m abc\n" + indent7 + "def\n" + indent7 + "gh"},
        {"a notice under its text", LineKind::Notice, "* abcdefghijk", on(12), "* abcdefghij\n  k"},
        {"an error", LineKind::Error, "abcdefghijk", on(10), "abcdefghij\nk"},
        {"a wide character that would not fit", LineKind::Received, "ab\xe4\xb8\xad", on(10),
         "<peer> ab\n" + indent7 + "\xe4\xb8\xad"},
        {"a wide character that fits", LineKind::Received, "a\xe4\xb8\xad", on(10),
         "<peer> a\xe4\xb8\xad"},
        {"a combining mark stays with its letter", LineKind::Received,
         "ab\xcc\x81"
         "c",
         on(9), "<peer> ab\xcc\x81\n" + indent7 + "c"},
        {"a tab as its spaces", LineKind::Received, "a\tb", on(20), "<peer> a        b"},
        {"a tab at the row's end", LineKind::Received, "abcd\tx", on(12),
         "<peer> abcd \n" + indent7 + "x"},
        {"too narrow for the mark", LineKind::Received, "abcdef", on(8), "<peer> abcdef"},
        {"width not known", LineKind::Received, std::string(100, 'x'), on(0),
         "<peer> " + std::string(100, 'x')},
        {"a pipe", LineKind::Received, "a\t" + std::string(100, 'x'), pipe,
         "14:05:09 a\t" + std::string(100, 'x')},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(FormatLine({c.kind, c.text}, c.look, "14:05:09", out)) << c.what;
        EXPECT_EQ(out, c.shown) << c.what;
    }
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
