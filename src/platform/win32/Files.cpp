#include "platform/Files.h"

#include "NtFileIndex.h"
#include "WideText.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <mutex>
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

// path's root in its plain form, in two pieces: "\\" for a share (else nothing), then the
// rest, "C:\" or "server\share\". The long-path prefix is left out, so that "\\?\C:\" and
// "C:\", or "\\?\UNC\server\share\" and "\\server\share\", are one root; a relative path
// has none (both pieces empty).
struct TRoot {
    std::wstring_view share;
    std::wstring_view rest;
};

TRoot RootOf(std::wstring_view path)
{
    constexpr std::wstring_view kLong = L"\\\\?\\";
    constexpr std::wstring_view kLongUnc = L"\\\\?\\UNC\\";
    constexpr std::wstring_view kShare = L"\\\\";
    std::size_t start = 0;
    bool unc = false;
    if (path.starts_with(kLongUnc)) {
        start = kLongUnc.size();
        unc = true;
    } else if (path.starts_with(kLong)) {
        start = kLong.size();
    } else if (path.starts_with(kShare)) {
        start = kShare.size();
        unc = true;
    }
    if (!unc)
        return path.size() >= start + 3 && path[start + 1] == L':'
                   ? TRoot{{}, path.substr(start, 3)}
                   : TRoot{};
    // server\share\: the root ends after the share's name.
    const std::size_t server = path.find(L'\\', start);
    if (server == std::wstring_view::npos)
        return {};
    const std::size_t share = path.find(L'\\', server + 1);
    return share == std::wstring_view::npos ? TRoot{}
                                            : TRoot{kShare, path.substr(start, share + 1 - start)};
}

// What the system says of a root: its volume's serial number, and whether it is a network
// drive.
struct TRootFacts {
    DWORD serial = 0;
    bool remote = false;
};

TRootFacts AskAboutRoot(const std::wstring &root)
{
    const wchar_t *asked = root.empty() ? nullptr : root.c_str();
    TRootFacts facts;
    if (!GetVolumeInformationW(asked, nullptr, 0, &facts.serial, nullptr, nullptr, nullptr, 0))
        facts.serial = 0;
    facts.remote = GetDriveTypeW(asked) == DRIVE_REMOTE;
    return facts;
}

// The facts of path's root. Asking costs a millisecond under Wine, where every file of a
// directory would pay it again, and Wine may print a warning each time: the last root's
// facts are kept for the process, for every thread, and asked again only for another root
// (not for the same one with or without the long-path prefix, as a directory's paths may be
// either, by their lengths).
TRootFacts FactsOfRoot(std::wstring_view path)
{
    static std::mutex guard;
    static std::wstring lastRoot;
    static TRootFacts lastFacts;
    static bool asked = false;
    const TRoot root = RootOf(path);
    const std::lock_guard lock(guard);
    const bool same = asked && lastRoot.size() == root.share.size() + root.rest.size() &&
                      std::wstring_view(lastRoot).starts_with(root.share) &&
                      std::wstring_view(lastRoot).ends_with(root.rest);
    if (!same) {
        lastRoot.assign(root.share);
        lastRoot.append(root.rest);
        lastFacts = AskAboutRoot(lastRoot);
        asked = true;
    }
    return lastFacts;
}

// The file's index on its volume, from the open handle: from ntdll where it answers, else by
// the documented way.
bool FileIndexOf(HANDLE handle, std::uint64_t &index)
{
    if (AskNtFileIndex(handle, index))
        return true;
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return true;
}

// Whether bytes written through handle may still be on their way to another machine, which
// can refuse them after the close has returned: a file on a network drive, or one that the
// system reaches through a remote protocol (a share mounted into a local folder, too).
bool MayFailAfterClose(HANDLE handle, bool onNetworkDrive)
{
    if (onNetworkDrive)
        return true;
    FILE_REMOTE_PROTOCOL_INFO remote = {};
    return GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &remote, sizeof remote);
}

} // namespace

TFileStream::TFileStream(const std::string &path, TFileAccess access)
    : path_(path)
    , access_(access)
{
    // Share mode 0: the open fails with the sharing violation while any other handle to the
    // file is open, and keeps every other open out while ours lasts. A file with the
    // read-only attribute fails the open for writing with access denied.
    const std::wstring systemPath = SystemPath(path_);
    const HANDLE handle = CreateFileW(systemPath.c_str(), DesiredAccess(access_), 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw EFOpenError(path_, ErrorNumber(GetLastError()));
    // A name like "nul.map" may open a device rather than the file; only files on a disk are
    // read and written.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        throw EFOpenError(path_, "Not a regular file");
    }
    if (!FileIndexOf(handle, identity_.file)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        throw EFOpenError(path_, ErrorNumber(error));
    }
    const TRootFacts root = FactsOfRoot(systemPath);
    identity_.volume = root.serial;
    file_.onNetworkDrive = root.remote;
    file_.handle = handle;
}

TFileStream::~TFileStream()
{
    if (file_.IsOpen())
        CloseHandle(HandleOf(file_));
}

void TFileStream::Seek(std::uint64_t offset) { position_ = offset; }

// A handle opened for plain synchronous reads has no call that starts a read and returns:
// each read waits for its bytes, so there is nothing to tell the system ahead of it.
void TFileStream::WillRead(std::uint64_t, std::size_t) {}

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
    if (const int error = TryWrite(buffer, count))
        throw EWriteError(path_, error);
}

int TFileStream::TryWrite(const void *buffer, std::size_t count)
{
    const auto *bytes = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED overlapped = At(position_ + done);
        DWORD put = 0;
        if (!WriteFile(HandleOf(file_), bytes + done, Chunk(count - done), &put, &overlapped))
            return ErrorNumber(GetLastError());
        if (put == 0)
            return ErrorNumber(ERROR_WRITE_FAULT);
        done += put;
        file_.written = true;
    }
    position_ += done;
    return 0;
}

std::uint64_t TFileStream::Size()
{
    // Asked only of the few files that end inside the field, so the open doesn't pay for it.
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(HandleOf(file_), &size))
        throw EReadError(path_, ErrorNumber(GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}

void TFileStream::Truncate(std::uint64_t length)
{
    if (const int error = TryTruncate(length))
        throw EWriteError(path_, error);
}

int TFileStream::TryTruncate(std::uint64_t length)
{
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(HandleOf(file_), FileEndOfFileInfo, &end, sizeof end))
        return ErrorNumber(GetLastError());
    // A new length is a change that the close must see stored, as a write is.
    file_.written = true;
    return 0;
}

void TFileStream::Close()
{
    if (!file_.IsOpen())
        return;
    const HANDLE handle = HandleOf(file_);
    file_.handle = nullptr;
    // A share that caches writes may refuse them only once they are sent, and its client
    // need not report that at the close: the flush waits for the server's answer.
    if (file_.written && MayFailAfterClose(handle, file_.onNetworkDrive) &&
        !FlushFileBuffers(handle)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        throw EWriteError(path_, ErrorNumber(error));
    }
    // A failed close after a write may mean the bytes never reached the file. After a read
    // it changes nothing of what was read.
    if (!CloseHandle(handle) && access_ == TFileAccess::ReadWrite)
        throw EWriteError(path_, ErrorNumber(GetLastError()));
}
