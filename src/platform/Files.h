#pragma once

// The file stream that map files are read and written through. A stream opens its file
// without sharing: while it is open no other process has the file open, and a file that
// another process holds open can't be opened at all (EFOpenError).

#include "Errors.h"
#include "FileIdentity.h"
// The stream's hold on its open file, as the system's back end keeps it: this header lives in
// the back end's folder (posix/ or win32/), which the build puts on the include path.
#include "NativeFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class TFileAccess { Read, ReadWrite };

class TFileStream {
public:
    // Opens the file at path, which must stay alive as long as the stream. Raises EFOpenError
    // when the file is missing, is not a regular file, is refused to us, or is held open by
    // another process, and, for ReadWrite, when it is read-only (on POSIX: its mode bits let
    // nobody write it, whoever we are; on Windows: its read-only attribute). On POSIX anything
    // but a regular file is refused without being opened, and a path that comes to name
    // another file while it is being opened is refused too. Never blocks.
    TFileStream(const std::string &path, TFileAccess access);
    // The stream keeps a reference to the path, to spare a copy per file: a temporary would
    // leave it dangling.
    TFileStream(std::string &&path, TFileAccess access) = delete;
    ~TFileStream();

    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    // Moves to an absolute offset from the beginning of the file. Costs no system call: the
    // following Read or Write carries the offset itself.
    void Seek(std::uint64_t offset);

    // Tells the system that count bytes from offset are to be read soon, so that where they
    // must come from a disk it fetches them meanwhile: a reader that opens several files
    // before it reads any then waits for all of their reads at once, rather than for each in
    // turn. Changes nothing that is read, and a hint the system refuses is no error. Costs a
    // system call where the system takes such hints, none elsewhere: worth it only where
    // TDirectoryHold::ReadHintsPay says so.
    void WillRead(std::uint64_t offset, std::size_t count);

    // Reads up to count bytes and gives how many there were before the end of the file.
    // Raises EReadError when the system refuses the read.
    std::size_t Read(void *buffer, std::size_t count);

    // Writes all count bytes, lengthening the file when needed. Raises EWriteError unless the
    // system took every byte.
    void Write(const void *buffer, std::size_t count);
    // As Write, but gives the system's error number instead of raising (0: every byte
    // written): for putting bytes back after a failed write, where the first failure is the
    // one to report.
    int TryWrite(const void *buffer, std::size_t count);

    // The file's length. Asked before the stream has written anything, it is the length the
    // file had when opened: nothing else can change it while the stream holds the file.
    std::uint64_t Size();
    // Cuts the file back to length bytes. Raises EWriteError; TryTruncate gives the error
    // number instead, as TryWrite does.
    void Truncate(std::uint64_t length);
    int TryTruncate(std::uint64_t length);

    // Gives up the exclusive hold and closes the file. For a stream that was opened for
    // writing, a close that the system reports as failed raises EWriteError. The destructor
    // closes quietly when Close was not called.
    void Close();

    // The file that the stream has open, taken from the open file at no extra cost.
    const TFileIdentity &Identity() const { return identity_; }

private:
    const std::string &path_;
    TFileAccess access_;
    TNativeFile file_;
    TFileIdentity identity_;
    std::uint64_t position_ = 0;
};

// Holds a directory open while it lives, for a pass over its files: a stream whose path names
// a file right in that directory finds it from the held directory instead of walking the
// whole path again, for its check before the open and for the open itself (where the system
// allows it; elsewhere a hold changes nothing). Streams on any thread use it. A directory
// that can't be opened is no error: its files are then found by their paths, and fail as
// they would have.
class TDirectoryHold {
public:
    explicit TDirectoryHold(const std::string &directory);
    ~TDirectoryHold();
    TDirectoryHold(const TDirectoryHold &) = delete;
    TDirectoryHold &operator=(const TDirectoryHold &) = delete;

    // Whether hints of reads to come (TFileStream::WillRead) can make reads of the
    // directory's files wait less: where the system reads them from a disk into its cache, so
    // that a read it was told of is found there. Not on a file share or a file system in
    // memory, where there is nothing to fetch ahead, or where a read goes to the server all
    // the same and the hint's fetch comes on top of it; nor where the system takes no hints.
    bool ReadHintsPay() const { return readHintsPay_; }

private:
    const void *held_ = nullptr; // the back end's own record of the hold
    bool readHintsPay_ = false;
};
