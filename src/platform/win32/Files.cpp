#include "platform/Files.h"

#include "WideText.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>

namespace {

HANDLE HandleOf(const TNativeFile &file) { return static_cast<HANDLE>(file.handle); }

int ErrorNumber(DWORD error) { return static_cast<int>(error); }

DWORD DesiredAccess(TFileAccess access)
{
    return access == TFileAccess::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
}

// One transfer asks for at most this much; the loops go on for the rest.
DWORD Chunk(std::size_t count)
{
    return static_cast<DWORD>(std::min<std::size_t>(count, std::numeric_limits<DWORD>::max()));
}

// The offset that a positioned ReadFile or WriteFile on a synchronous handle starts at.
OVERLAPPED At(std::uint64_t offset)
{
    OVERLAPPED overlapped = {};
    overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

// The file's identity from the open handle: its volume's serial number and its index there.
bool IdentityOf(HANDLE handle, TFileIdentity &identity)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    identity.volume = information.dwVolumeSerialNumber;
    identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return true;
}

// The root that GetDriveTypeW takes for path: "C:\", "\\server\share\", or, for a
// relative path, none (the current directory's).
std::wstring RootOf(const std::wstring &path)
{
    std::wstring_view rest = path;
    std::wstring prefix;
    for (const std::wstring_view skipped : {std::wstring_view(L"\\?\UNC\"),
                                            std::wstring_view(L"\\?\")}) {
        if (rest.starts_with(skipped)) {
            prefix = skipped == L"\\?\" ? L"" : L"\\";
            rest.remove_prefix(skipped.size());
            break;
        }
    }
    if (prefix.empty() && rest.size() >= 2 && rest[1] == L':')
        return std::wstring(rest.substr(0, 2)) + L'\';
    if (prefix.empty() && rest.starts_with(L"\\")) {
        prefix = L"\\";
        rest.remove_prefix(2);
    }
    if (prefix.empty())
        return {};
    // server\share\...: the root ends after the share's name.
    const std::size_t server = rest.find(L'\');
    if (server == std::wstring_view::npos)
        return {};
    const std::size_t share = rest.find(L'\', server + 1);
    return prefix + std::wstring(rest.substr(0, share)) + L'\';
}

// Whether the drive of path is a network drive. A pass writes the files of one directory, so
// the last root's answer is kept, per thread, and asked again only for another root.
bool OnNetworkDrive(const std::string &path)
{
    thread_local std::wstring lastRoot;
    thread_local bool lastRemote = false;
    thread_local bool asked = false;
    const std::wstring root = RootOf(SystemPath(path));
    if (!asked || root != lastRoot) {
        lastRemote = GetDriveTypeW(root.empty() ? nullptr : root.c_str()) == DRIVE_REMOTE;
        lastRoot = root;
        asked = true;
    }
    return lastRemote;
}

// Whether bytes written through handle may still be on their way to another machine, which
// can refuse them after the close has returned: a file on a network drive, or one that the
// system reaches through a remote protocol (a share mounted into a local folder, too).
bool MayFailAfterClose(HANDLE handle, const std::string &path)
{
    FILE_REMOTE_PROTOCOL_INFO remote = {};
    if (GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &remote, sizeof remote))
        return true;
    return OnNetworkDrive(path);
}

} // namespace

TFileStream::TFileStream(const std::string &path, TFileAccess access)
    : path_(path)
    , access_(access)
{
    // Share mode 0: the open fails with the sharing violation while any other handle to the
    // file is open, and keeps every other open out while ours lasts. A file with the
    // read-only attribute fails the open for writing with access denied.
    const HANDLE handle = CreateFileW(SystemPath(path_).c_str(), DesiredAccess(access_), 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw EFOpenError(path_, ErrorNumber(GetLastError()));
    // A name like "nul.map" may open a device rather than the file; only files on a disk are
    // read and written.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        throw EFOpenError(path_, "Not a regular file");
    }
    if (!IdentityOf(handle, identity_)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        throw EFOpenError(path_, ErrorNumber(error));
    }
    file_.handle = handle;
}

TFileStream::~TFileStream()
{
    if (file_.IsOpen())
        CloseHandle(HandleOf(file_));
}

void TFileStream::Seek(std::uint64_t offset) { position_ = offset; }

std::size_t TFileStream::Read(void *buffer, std::size_t count)
{
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED overlapped = At(position_ + done);
        DWORD got = 0;
        if (!ReadFile(HandleOf(file_), bytes + done, Chunk(count - done), &got, &overlapped)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) // the offset lies at or past the end
                break;
            throw EReadError(path_, ErrorNumber(error));
        }
        if (got == 0)
            break;
        done += got;
    }
    position_ += done;
    return done;
}

void TFileStream::Write(const void *buffer, std::size_t count)
{
    const auto *bytes = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED overlapped = At(position_ + done);
        DWORD put = 0;
        if (!WriteFile(HandleOf(file_), bytes + done, Chunk(count - done), &put, &overlapped))
            throw EWriteError(path_, ErrorNumber(GetLastError()));
        if (put == 0)
            throw EWriteError(path_, ErrorNumber(ERROR_WRITE_FAULT));
        done += put;
        file_.written = true;
    }
    position_ += done;
}

void TFileStream::Close()
{
    if (!file_.IsOpen())
        return;
    const HANDLE handle = HandleOf(file_);
    file_.handle = nullptr;
    // A share that caches writes may refuse them only once they are sent, and its client
    // need not report that at the close: the flush waits for the server's answer.
    if (file_.written && MayFailAfterClose(handle, path_) && !FlushFileBuffers(handle)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        throw EWriteError(path_, ErrorNumber(error));
    }
    // A failed close after a write may mean the bytes never reached the file. After a read
    // it changes nothing of what was read.
    if (!CloseHandle(handle) && access_ == TFileAccess::ReadWrite)
        throw EWriteError(path_, ErrorNumber(GetLastError()));
}
