/*
 * Splits the wide command line and converts each piece, falling back to argv if splitting fails.
 */
#include <windows.h>

#include <shellapi.h>

#include "Arguments.h"

namespace platform {

namespace {

std::string Utf8(const wchar_t* wide)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    // size counts the ending null: "abc" gives 4, so text holds 3.
    std::string text(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, const char* const argv[])
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    // One block holds the array and its strings, so this frees both.
    LocalFree(wide);
    return arguments;
}

}  // namespace platform
