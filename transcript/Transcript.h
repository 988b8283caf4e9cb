// The transcript that --log keeps: one line for each line the chat shows
// (sent, received, notice, error), with its local time, appended to a file
// as it happens, so that a crash or a kill loses nothing already shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LineFormat.h"

class Transcript {
public:
    // Opens path for appending; a file it creates is readable by its user
    // only, one that exists keeps its permissions. Nothing, with the reason
    // in error, when it cannot be opened.
    static std::unique_ptr<Transcript> Open(const std::string& path, std::string& error);
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Appends a line for each, at local time at; false when the write
    // failed.
    bool Record(const std::vector<ShownLine>& lines, WallClock::time_point at);

private:
    explicit Transcript(std::intptr_t file) : file(file) {}
    std::intptr_t file;
    std::string pending;
};

// One line of the transcript, without its line end: the time, what kind of
// line it is, and its text as the chat shows it.
std::string TranscriptLine(const ShownLine& line, std::string_view isoTime);
