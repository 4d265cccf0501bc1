#include "platform/Files.h"

#include "platform/posix/HeldDirectory.h"
#include "platform/posix/SysCalls.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

int OpenFlags(TFileAccess access)
{
    // O_NONBLOCK keeps a FIFO or a file under another process's lease from hanging the open.
    const int common = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    switch (access) {
    case TFileAccess::Read:
        return O_RDONLY | common;
    case TFileAccess::ReadWrite:
        return O_RDWR | common;
    }
    return O_RDONLY | common;
}

// Two signals would end the process where an error message is wanted. Another process
// opening a file that we hold a lease on makes the kernel send SIGIO; the stream closes the
// file soon anyway, so the signal only needs to be harmless. A write past the file-size limit
// (ulimit -f) raises SIGXFSZ; caught, the write fails with EFBIG instead and is reported.
// Handlers (rather than SIG_IGN) are not inherited across exec.
void KeepSignalsHarmless()
{
    [[maybe_unused]] static const bool installed = [] {
        for (const int signal : {SIGIO, SIGXFSZ}) {
            struct sigaction current = {};
            sigaction(signal, nullptr, &current);
            if (current.sa_handler != SIG_DFL)
                continue;
            struct sigaction quiet = {};
            quiet.sa_handler = [](int) {};
            quiet.sa_flags = SA_RESTART;
            sigemptyset(&quiet.sa_mask);
            sigaction(signal, &quiet, nullptr);
        }
        return true;
    }();
}

// Why a file of this status can't be opened for access, or nullptr when it can. Only regular
// files are opened. A file that nobody may write by its mode bits is refused for writing even
// to a process that the kernel would let past them (root): read-only is meant for everyone.
const char *Refusal(const struct stat &status, TFileAccess access)
{
    if (S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return "Not a regular file";
    if (access == TFileAccess::ReadWrite && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return std::strerror(EACCES);
    return nullptr;
}

bool IsBusy(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A lease can't be had by a process that neither owns the file nor has CAP_LEASE (EACCES),
// or on a file system without leases (EINVAL).
bool LeaseUnavailable(int error) { return error == EACCES || error == EINVAL || error == ENOLCK; }

// File systems without flock, and NFS, which emulates an exclusive flock with a write lock
// that a read-only descriptor can't take.
bool LockUnavailable(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == EBADF;
}

// Closes the file, which also ends the hold: the kernel drops a lease or a lock with the
// last descriptor of the open file and wakes a waiting opener then, as an explicit release
// would, so releasing first would only cost a call per file. The descriptor is ours alone:
// it is opened close-on-exec, so a child process started meanwhile lets go of its copy at its
// exec, and the program starts no child that doesn't exec.
int CloseFile(TNativeFile &file)
{
    const int fd = file.fd;
    file.fd = -1;
    return sys::Close(fd);
}

// Closes a file that was opened but can't be used, and raises the open failure.
[[noreturn]] void Abandon(TNativeFile &file, const std::string &path, const std::string &reason)
{
    CloseFile(file);
    throw EFOpenError(path, reason);
}

// Why no exclusive hold could be had, from the lease's refusal and the lock's.
std::string NoHoldReason(int leaseError, int lockError)
{
    return "This file system can't hold the file exclusively (lease: " +
           SystemErrorText(leaseError) + "; flock: " + SystemErrorText(lockError) + ")";
}

// Takes the hold that keeps other processes out while the stream is open. Reading may go on
// without one, since it changes nothing; a write without one could overwrite what another
// writer stored between our check and our write, so it is refused.
void TakeExclusiveHold(TNativeFile &file, const std::string &path, TFileAccess access)
{
    KeepSignalsHarmless();
    // The kernel grants a write lease only when no other descriptor has the file open.
    if (sys::SetLease(file.fd, F_WRLCK) == 0)
        return;
    const int leaseError = errno;
    if (IsBusy(leaseError))
        Abandon(file, path, SystemErrorText(EBUSY));
    if (!LeaseUnavailable(leaseError))
        Abandon(file, path, SystemErrorText(leaseError));

    // Without a lease, an exclusive lock still keeps out every program that locks.
    if (sys::Flock(file.fd, LOCK_EX | LOCK_NB) == 0)
        return;
    const int lockError = errno;
    if (IsBusy(lockError))
        Abandon(file, path, SystemErrorText(EBUSY));
    if (!LockUnavailable(lockError))
        Abandon(file, path, SystemErrorText(lockError));
    if (access == TFileAccess::ReadWrite)
        Abandon(file, path, NoHoldReason(leaseError, lockError));
}

} // namespace

TFileStream::TFileStream(const std::string &path, TFileAccess access)
    : path_(path)
    , access_(access)
{
    // The type and the mode bits are decided before the open, so that a device, a FIFO or a
    // read-only file is never opened (for writing) at all.
    const TFileLocation location = LocateFile(path_);
    struct stat named = {};
    if (sys::StatAt(location.directory, location.name, &named) != 0)
        throw EFOpenError(path_, errno);
    if (const char *refusal = Refusal(named, access_))
        throw EFOpenError(path_, refusal);

    file_.fd = sys::OpenAt(location.directory, location.name, OpenFlags(access_));
    if (file_.fd < 0) {
        const int error = errno;
        throw EFOpenError(path_, IsBusy(error) ? EBUSY : error);
    }
    // The path may have been pointed elsewhere, or the mode changed, since the stat. The type
    // is checked first: a FIFO or device made after the file was removed may well be given
    // the removed file's inode number.
    struct stat opened = {};
    if (sys::Fstat(file_.fd, &opened) != 0)
        Abandon(file_, path_, SystemErrorText(errno));
    if (const char *refusal = Refusal(opened, access_))
        Abandon(file_, path_, refusal);
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        Abandon(file_, path_, "The file was replaced while it was being opened");
    identity_ = {static_cast<std::uint64_t>(opened.st_dev),
                 static_cast<std::uint64_t>(opened.st_ino)};
    file_.size = static_cast<unsigned long long>(opened.st_size);
    TakeExclusiveHold(file_, path_, access_);
}

TFileStream::~TFileStream()
{
    if (file_.IsOpen())
        CloseFile(file_);
}

void TFileStream::Seek(std::uint64_t offset) { position_ = offset; }

void TFileStream::WillRead(std::uint64_t offset, std::size_t count)
{
    // The system starts the read and returns; a refusal only means that Read waits longer.
    sys::Advise(file_.fd, static_cast<off_t>(offset), static_cast<off_t>(count),
                POSIX_FADV_WILLNEED);
}

std::size_t TFileStream::Read(void *buffer, std::size_t count)
{
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            sys::Pread(file_.fd, bytes + done, count - done, static_cast<off_t>(position_ + done));
        if (got < 0)
            throw EReadError(path_, errno);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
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
        const ssize_t put =
            sys::Pwrite(file_.fd, bytes + done, count - done, static_cast<off_t>(position_ + done));
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        done += static_cast<std::size_t>(put);
    }
    position_ += done;
    return 0;
}

std::uint64_t TFileStream::Size() { return file_.size; }

void TFileStream::Truncate(std::uint64_t length)
{
    if (const int error = TryTruncate(length))
        throw EWriteError(path_, error);
}

int TFileStream::TryTruncate(std::uint64_t length)
{
    if (sys::Ftruncate(file_.fd, static_cast<off_t>(length)) != 0)
        return errno;
    return 0;
}

void TFileStream::Close()
{
    if (!file_.IsOpen())
        return;
    // A failed close after a write may mean the bytes never reached the file. After a read
    // it changes nothing of what was read.
    // EINTR is no failure: Linux has closed the descriptor all the same.
    if (CloseFile(file_) != 0 && errno != EINTR && access_ == TFileAccess::ReadWrite)
        throw EWriteError(path_, errno);
}
