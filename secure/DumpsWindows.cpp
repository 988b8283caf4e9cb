// Dumps on Windows: a lasting block is registered with Windows Error
// Reporting as one its dumps leave out. WerRegisterExcludedMemoryBlock is
// kernel32's from Windows 10 1703 on, and in neither MinGW-w64's headers
// nor its import libraries, so it is looked up as the program runs; where
// it is missing the block is left as it is, without a word. Windows has no
// switch that stops a process being dumped.
#include <windows.h>

#include <atomic>

#include "Dumps.h"

namespace secure {

namespace {

// As werapi.h declares it.
using RegisterExcludedBlock = HRESULT(WINAPI*)(const void* address, DWORD size);

std::atomic<bool> stopped{false};

RegisterExcludedBlock FindRegister()
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return nullptr;
    return reinterpret_cast<RegisterExcludedBlock>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "WerRegisterExcludedMemoryBlock")));
}

}  // namespace

void StopDumps()
{
    stopped = true;
}

void KeepOutOfDumps(const void* data, std::size_t size, bool lasting)
{
    if (!stopped || !lasting || size == 0 || size > MAXDWORD)
        return;
    static const RegisterExcludedBlock registerBlock = FindRegister();
    if (registerBlock != nullptr)
        registerBlock(data, static_cast<DWORD>(size));
}

}  // namespace secure
