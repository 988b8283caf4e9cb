// The transcript's file on each platform: opened to append, created
// private to its user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace transcript {

// The line end of a text file here.
extern const std::string_view LINE_END;

// False, with the system's reason in error, when the file cannot be opened.
bool OpenAppend(const std::string& path, std::intptr_t& file, std::string& error);
// The whole of data, or false.
bool Append(std::intptr_t file, std::string_view data);
void Close(std::intptr_t file);

}  // namespace transcript
