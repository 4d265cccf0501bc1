#include "Baselines.h"

#include "BaselineListing.h"
#include "platform/win32/NtFileIndex.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <stdexcept>

// Straight onto Win32, as the file services call it per file: the UTF-8 path made UTF-16 by
// the system's own conversion, CreateFileW without sharing, GetFileType (ours refuses
// anything but a disk file), the file's index on its volume (NtQueryInformationFile: ours
// keeps it as the file's identity), one ReadFile or WriteFile carrying its offset in an
// OVERLAPPED, for a file written the question whether it is reached through a remote
// protocol (ours then flushes before the close), CloseHandle.

namespace {

[[noreturn]] void Fail(const char *what, const std::string &path)
{
    throw std::runtime_error(std::string(what) + " \"" + path + "\": error " +
                             std::to_string(GetLastError()));
}

void WideInto(std::wstring &wide, const std::string &utf8)
{
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
}

std::string Utf8Of(const wchar_t *wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(utf8.size() - 1); // the terminating zero
    return utf8;
}

void Join(std::string &path, const std::string &directory, const std::string &name)
{
    path.assign(directory);
    if (path.empty() || path.back() != '\\')
        path += '\\';
    path += name;
}

OVERLAPPED AtField()
{
    OVERLAPPED overlapped = {};
    overlapped.Offset = static_cast<DWORD>(kBaselineFieldOffset);
    return overlapped;
}

// The file's index, asked of ntdll as the file services ask it (no code of theirs but the
// binding of the call).
void AskFileIndex(HANDLE handle, const std::string &path)
{
    std::uint64_t index = 0;
    if (!AskNtFileIndex(handle, index))
        Fail("No file index for", path);
}

HANDLE OpenDiskFile(const std::string &path, const std::wstring &wide, DWORD access)
{
    const HANDLE handle = CreateFileW(wide.c_str(), access, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        Fail("Cannot open", path);
    if (GetFileType(handle) != FILE_TYPE_DISK)
        Fail("Not a disk file:", path);
    AskFileIndex(handle, path);
    return handle;
}

using TField = std::array<char, kBaselineFieldLength>;

DWORD ReadField(HANDLE handle, const std::string &path, TField &field)
{
    OVERLAPPED at = AtField();
    DWORD got = 0;
    if (!ReadFile(handle, field.data(), static_cast<DWORD>(field.size()), &got, &at))
        Fail("Cannot read", path);
    return got;
}

} // namespace

std::vector<std::string> BaselineList(const std::string &directory, std::string_view maskText)
{
    std::vector<std::string> names;
    std::wstring pattern;
    for (const std::string_view mask : SplitMaskText(maskText)) {
        std::string text;
        Join(text, directory, std::string(mask));
        WideInto(pattern, text);
        WIN32_FIND_DATAW data;
        const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                               FindExSearchNameMatch, nullptr,
                                               FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND)
                continue;
            Fail("Cannot list", directory);
        }
        const std::vector<std::string_view> own = {mask};
        do {
            if (data.dwFileAttributes &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
                continue;
            // The search also matches 8.3 short names; only a file's own name counts.
            std::string name = Utf8Of(data.cFileName);
            if (MatchesAnyMask(name, own))
                names.push_back(std::move(name));
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    SortListed(names);
    return names;
}

std::size_t BaselineRead(const std::string &directory, const std::vector<std::string> &names)
{
    std::size_t checksum = 0;
    std::string path;
    std::wstring wide;
    TField field;
    for (const std::string &name : names) {
        Join(path, directory, name);
        WideInto(wide, path);
        const HANDLE handle = OpenDiskFile(path, wide, GENERIC_READ);
        const DWORD got = ReadField(handle, path, field);
        CloseHandle(handle);
        checksum += got + static_cast<unsigned char>(field[3]);
    }
    return checksum;
}

void BaselineWrite(const std::string &directory, const std::vector<std::string> &names,
                   std::string_view stored)
{
    std::string path;
    std::wstring wide;
    TField field;
    for (const std::string &name : names) {
        Join(path, directory, name);
        WideInto(wide, path);
        const HANDLE handle = OpenDiskFile(path, wide, GENERIC_READ | GENERIC_WRITE);
        // What the file holds now: a rename must not overwrite a name it did not list.
        ReadField(handle, path, field);
        OVERLAPPED at = AtField();
        DWORD put = 0;
        if (!WriteFile(handle, stored.data(), static_cast<DWORD>(stored.size()), &put, &at) ||
            put != stored.size())
            Fail("Cannot write", path);
        // Asked of every file written; on a local disk it is refused, and nothing is flushed.
        FILE_REMOTE_PROTOCOL_INFO remote = {};
        if (GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &remote, sizeof remote))
            FlushFileBuffers(handle);
        if (!CloseHandle(handle))
            Fail("Cannot close", path);
    }
}
