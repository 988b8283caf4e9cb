/*
 * Turns each batch of shown lines into text stamped with one shared local time and passes it to
 * the platform's append in a single call, on a file held from Open until destruction.
 */
#include "Transcript.h"

#include "TranscriptFile.h"

std::unique_ptr<Transcript> Transcript::Open(const std::string& path, std::string& error)
{
    std::intptr_t file = 0;
    if (!transcript::OpenAppend(path, file, error))
        return nullptr;
    return std::unique_ptr<Transcript>(new Transcript(file));
}

Transcript::~Transcript()
{
    transcript::Close(file);
}

bool Transcript::Record(const std::vector<ShownLine>& lines, WallClock::time_point at)
{
    if (lines.empty())
        return true;
    const std::string time = LocalIsoTime(at);
    // Clearing drops the previous batch, even one whose write failed, so nothing is written twice.
    pending.clear();
    for (const ShownLine& line : lines) {
        pending += TranscriptLine(line, time);
        pending += transcript::LINE_END;
    }
    return transcript::Append(file, pending);
}

std::string TranscriptLine(const ShownLine& line, std::string_view isoTime)
{
    std::string text(isoTime);
    text += ' ';
    text += KindWord(line.kind);
    text += ' ';
    text += line.text;
    return text;
}
