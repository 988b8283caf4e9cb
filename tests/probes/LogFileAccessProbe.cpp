// What becomes of the access list the transcript gives a log file it
// creates: a protected DACL whose one entry grants the owner (OWNER RIGHTS,
// S-1-3-4) full access, "D:P(A;;FA;;;OW)".
// - "SECURITY_ATTRIBUTES structure", Microsoft Learn: CreateFile applies
//   lpSecurityDescriptor to the file it creates;
// - "GetFileSecurityA function (winbase.h)": reads that descriptor back.
// Windows keeps the list as given and enforces it for every reader. Wine
// 8.0 reads it back as "D:(A;;FA;;;SY)", SYSTEM's alone and not protected,
// and gives the Unix file mode 000, whatever the umask: so the mode a test
// finds there says nothing of what Windows does. Under Wine the probe
// prints the Unix name so that its mode can be looked at (`stat -c %a`).
// Exit status 0 when the list reads back as made, 1 when it does not, 2
// when the probe could not be made.
#include "ProbeSockets.h"

#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <vector>

// A path may be given, such as a Unix folder's through Wine's Z: drive.
int main(int argc, char* argv[])
{
    char folder[MAX_PATH];
    char path[MAX_PATH];
    if (argc > 1 && std::strlen(argv[1]) < MAX_PATH)
        std::strcpy(path, argv[1]);
    else if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "log", 0, path))
        return 2;
    DeleteFileA(path);  // the probe must be the one that creates it
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                              &made, nullptr))
        return 2;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, made, FALSE};
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(made);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    CloseHandle(file);

    DWORD size = 0;
    GetFileSecurityA(path, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<char> read(size ? size : 1);
    auto descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(read.data());
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetFileSecurityA(path, DACL_SECURITY_INFORMATION, descriptor, size, &size) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision))
        return 2;
    char* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);

    probe::Heading("A log file created with a DACL for its owner alone");
    bool agrees =
        probe::Row("DACL entries", 1, "(OWNER RIGHTS)", present && dacl ? dacl->AceCount : -1);
    agrees = probe::Row("DACL protected", 1, "SE_DACL_PROTECTED",
                        (control & SE_DACL_PROTECTED) ? 1 : 0) &&
             agrees;
    std::printf("read back as %s\n", text ? text : "(none)");
    if (probe::WineVersion()) {
        using UnixName = char* (*)(const WCHAR*);
        auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
        char* name = unixName ? unixName(wide) : nullptr;
        std::printf("the Unix file: %s (left for its mode to be looked at)\n",
                    name ? name : "(unknown)");
    } else {
        DeleteFileA(path);
    }
    if (text)
        LocalFree(text);
    return agrees ? 0 : 1;
}
