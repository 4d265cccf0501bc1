#include "platform/Files.h"

#include "WideText.h"

#include <windows.h>

#include <algorithm>
#include <limits>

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
    return 0;
}

void TFileStream::Close()
{
    if (!file_.IsOpen())
        return;
    const HANDLE handle = HandleOf(file_);
    file_.handle = nullptr;
    // A failed close after a write may mean the bytes never reached the file. After a read
    // it changes nothing of what was read.
    if (!CloseHandle(handle) && access_ == TFileAccess::ReadWrite)
        throw EWriteError(path_, ErrorNumber(GetLastError()));
}
