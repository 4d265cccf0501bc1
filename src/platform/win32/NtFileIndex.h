#pragma once

// A file's index on its volume, asked of ntdll from an open handle. The system's documented
// ask for it, GetFileInformationByHandle, asks for the volume's serial number each time as
// well, which under Wine costs five times the whole open; the index alone costs next to
// nothing. Gives false where ntdll has no NtQueryInformationFile or refuses the question.

#include <windows.h>

#include <cstdint>

inline bool AskNtFileIndex(HANDLE handle, std::uint64_t &index)
{
    struct TIoStatus {
        union {
            LONG status;
            void *pointer;
        };
        ULONG_PTR information;
    };
    using TQuery = LONG(WINAPI *)(HANDLE, TIoStatus *, void *, ULONG, int);
    constexpr int kFileInternalInformation = 6;
    static const TQuery query = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const FARPROC found = ntdll ? GetProcAddress(ntdll, "NtQueryInformationFile") : nullptr;
        return reinterpret_cast<TQuery>(reinterpret_cast<void (*)()>(found));
    }();
    if (!query)
        return false;
    TIoStatus status = {};
    LARGE_INTEGER internal = {};
    if (query(handle, &status, &internal, sizeof internal, kFileInternalInformation) < 0)
        return false;
    index = static_cast<std::uint64_t>(internal.QuadPart);
    return true;
}
