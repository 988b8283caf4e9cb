// The secret on Windows: the environment read as UTF-16, so that any
// character works whatever the code page, and a console with its echo off.
#include <windows.h>

#include <stdlib.h>

#include <atomic>
#include <vector>

#include "SecretInput.h"

namespace platform {

std::optional<std::string> SecretFromEnvironment()
{
    DWORD size = GetEnvironmentVariableW(L"CHAT_SECRET", nullptr, 0);
    if (size == 0)
        return std::nullopt;  // unset
    // Gone from the process's environment block, and from the C runtime's
    // own wide and narrow copies. What these calls do not wipe (the freed
    // strings, an environment block Windows replaced) stays until reused.
    struct Remove {
        ~Remove()
        {
            SetEnvironmentVariableW(L"CHAT_SECRET", nullptr);
            _wputenv_s(L"CHAT_SECRET", L"");
        }
    } remove;
    if (size <= 1)
        return std::nullopt;  // empty
    std::vector<wchar_t> wide(size);
    DWORD length = GetEnvironmentVariableW(L"CHAT_SECRET", wide.data(), size);
    std::optional<std::string> secret;
    if (length > 0 && length < size) {
        int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), nullptr,
                                        0, nullptr, nullptr);
        if (count > 0) {
            secret.emplace(static_cast<std::size_t>(count), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), secret->data(),
                                count, nullptr, nullptr);
        }
    }
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return secret;
}

namespace {

HANDLE input = nullptr;
DWORD savedMode = 0;
std::atomic<bool> hidden{false};

// Ctrl-C, Ctrl-Break, closing the window: the echo comes back before the
// next handler (the default one ends the process) runs.
BOOL WINAPI OnConsoleControl(DWORD)
{
    HiddenTyping::ShowNow();
    return FALSE;
}

}  // namespace

HiddenTyping::HiddenTyping()
{
    input = GetStdHandle(STD_INPUT_HANDLE);
    if (!input || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &savedMode))
        return;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    hidden = true;
    if (!SetConsoleMode(input, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)))
        hidden = false;
}

void HiddenTyping::ShowNow()
{
    if (hidden.exchange(false))
        SetConsoleMode(input, savedMode);
}

HiddenTyping::~HiddenTyping()
{
    ShowNow();
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

}  // namespace platform
