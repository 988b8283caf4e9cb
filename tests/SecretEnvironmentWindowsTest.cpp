// Once the program has read CHAT_SECRET on Windows, nothing it can ask for
// afterwards still shows the secret: not the process's environment block
// (GetEnvironmentVariableW, GetEnvironmentStringsW), nor the C runtime's
// own copies (getenv, _wgetenv, _environ, _wenviron).
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "SecretInput.h"

namespace {

// Whether an entry of one of the C runtime's copies, a NULL-ended list of
// "NAME=value" strings, holds the text; a copy not made yet holds nothing.
template <typename Char>
bool ListHolds(Char** entries, std::basic_string_view<Char> text)
{
    for (Char** entry = entries; entry && *entry; ++entry) {
        if (std::basic_string_view<Char>(*entry).find(text) != std::basic_string_view<Char>::npos)
            return true;
    }
    return false;
}

// The environment block itself: strings one after the other, ended by an
// empty one.
bool BlockHolds(std::wstring_view text)
{
    wchar_t* block = GetEnvironmentStringsW();
    if (!block)
        return false;
    bool found = false;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1)
        found = found || std::wstring_view(entry).find(text) != std::wstring_view::npos;
    FreeEnvironmentStringsW(block);
    return found;
}

struct Case {
    const char* what;
    const wchar_t* value;  // as the environment holds it
    const char* read;      // what the program takes, as UTF-8
};

const Case CASES[] = {
    {"a made code", L"4821-7730", "4821-7730"},
    {"words beyond the code page", L"gr\u00fcn \u00e9t\u00e9 \u65e5\u672c",
     "gr\xc3\xbcn \xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"},
};

TEST(SecretEnvironmentWindows, IsGoneFromEveryViewOnceRead)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        // Set the way a parent's environment arrives: in the block and in
        // both of the C runtime's copies, the narrow one made first.
        ASSERT_EQ(_wputenv_s(L"CHAT_SECRET", c.value), 0);
        ASSERT_NE(getenv("CHAT_SECRET"), nullptr);
        ASSERT_TRUE(BlockHolds(std::wstring(L"CHAT_SECRET=") + c.value));

        EXPECT_EQ(platform::SecretFromEnvironment(), std::optional<std::string>(c.read));

        wchar_t buffer[64];
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetEnvironmentVariableW(L"CHAT_SECRET", buffer, 64), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
        EXPECT_EQ(getenv("CHAT_SECRET"), nullptr);
        EXPECT_EQ(_wgetenv(L"CHAT_SECRET"), nullptr);
        EXPECT_FALSE(BlockHolds(L"CHAT_SECRET"));
        EXPECT_FALSE(BlockHolds(c.value));
        EXPECT_FALSE(ListHolds<wchar_t>(_wenviron, L"CHAT_SECRET"));
        EXPECT_FALSE(ListHolds<wchar_t>(_wenviron, c.value));
        EXPECT_FALSE(ListHolds<char>(_environ, "CHAT_SECRET"));
        EXPECT_FALSE(ListHolds<char>(_environ, c.read));
    }
}

TEST(SecretEnvironmentWindows, AnEmptyValueIsNoSecretAndIsRemovedToo)
{
    ASSERT_EQ(SetEnvironmentVariableW(L"CHAT_SECRET", L""), TRUE);
    EXPECT_EQ(platform::SecretFromEnvironment(), std::nullopt);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetEnvironmentVariableW(L"CHAT_SECRET", nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_FALSE(BlockHolds(L"CHAT_SECRET"));
}

}  // namespace
