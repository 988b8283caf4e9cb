/*
 * Keeps the transcript's file through Win32 calls: OpenAppend yields a handle carried as an
 * integer, which Append writes to and Close gives back. A failed open reports the system's own
 * message, fetched by SystemText.
 */
#include <windows.h>

#include <sddl.h>

#include <string>

#include "TranscriptFile.h"

namespace transcript {

const std::string_view LINE_END = "\r\n";

namespace {

std::string SystemText(DWORD code)
{
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : "error " + std::to_string(code);
    if (text)
        LocalFree(text);
    // System messages usually end in a full stop and line break: "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.'))
        result.pop_back();
    return result;
}

}  // namespace

bool OpenAppend(const std::string& path, std::intptr_t& file, std::string& error)
{
    // A protected DACL whose one entry gives the file's owner (OW, the
    // OWNER RIGHTS SID) full access: nobody else may read it. It applies
    // only to a file this creates.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        error = SystemText(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The path is UTF-8, as the arguments are.
    std::wstring wide(path.size() + 1, L'\0');
    // UTF-16 never needs more units than UTF-8 has bytes, so the buffer suffices: the 6 bytes of
    // "é.txt" give 5 units, and the resize drops the rest.
    int length = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                     wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length));
    // Append access without FILE_WRITE_DATA makes writes land at the file's end. While it is open,
    // others may open it to read but not to write.
    HANDLE handle = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, &attributes,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Taken before LocalFree, which could overwrite the thread's last error.
    DWORD code = GetLastError();
    LocalFree(descriptor);
    if (handle == INVALID_HANDLE_VALUE) {
        error = SystemText(code);
        return false;
    }
    file = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

bool Append(std::intptr_t file, std::string_view data)
{
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    while (!data.empty()) {
        DWORD written = 0;
        // Success with 0 bytes written counts as failure, since data would not shrink and the loop
        // could spin forever.
        if (!WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
            written == 0)
            return false;
        data.remove_prefix(written);
    }
    return true;
}

void Close(std::intptr_t file)
{
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

}  // namespace transcript
