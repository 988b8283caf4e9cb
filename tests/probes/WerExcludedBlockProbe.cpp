// What kernel32 does with WerRegisterExcludedMemoryBlock, by which a secure
// program keeps libgcrypt's secure memory out of Windows Error Reporting's
// dumps.
// - "WerRegisterExcludedMemoryBlock function (werapi.h)", Microsoft Learn:
//   exported by kernel32.dll from Windows 10, version 1703; S_OK once the
//   block is registered;
// - "WerUnregisterExcludedMemoryBlock function (werapi.h)": S_OK once a
//   registered block is no longer.
// Neither is in MinGW-w64's headers or import libraries, so both are looked
// up by name, as the programs do. Where kernel32 has no such export the
// programs go on without a word; the probe says which it is.
// Exit status 0 when the answers are the documented ones, 1 when they
// differ.
#include "ProbeSockets.h"

namespace {

using Register = HRESULT(WINAPI*)(const void* address, DWORD size);
using Unregister = HRESULT(WINAPI*)(const void* address);

template <typename Function>
Function Find(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

}  // namespace

int main()
{
    auto registerBlock = Find<Register>("WerRegisterExcludedMemoryBlock");
    auto unregisterBlock = Find<Unregister>("WerUnregisterExcludedMemoryBlock");
    probe::Heading("A block of memory left out of Windows Error Reporting's dumps");
    bool agrees = probe::Row("kernel32 exports Register", 1, "(1703 on)", registerBlock ? 1 : 0);
    agrees = probe::Row("kernel32 exports Unregister", 1, "(1703 on)", unregisterBlock ? 1 : 0) &&
             agrees;
    static char block[4096];
    if (registerBlock) {
        HRESULT registered = registerBlock(block, sizeof block);
        agrees = probe::Row("Register's answer", 0, "S_OK", static_cast<int>(registered)) && agrees;
    }
    if (unregisterBlock) {
        HRESULT unregistered = unregisterBlock(block);
        agrees =
            probe::Row("Unregister's answer", 0, "S_OK", static_cast<int>(unregistered)) && agrees;
    }
    return agrees ? 0 : 1;
}
