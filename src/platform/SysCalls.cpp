/*
 * Passes file calls straight to the system, those that a signal may interrupt through one shared
 * retry loop, so that callers see EINTR from Close at most.
 */
#include "SysCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sys {

namespace {

template <typename Call> auto RetryOnInterrupt(Call call)
{
    for (;;) {
        auto result = call();
        // errno is read only after a -1: a call that succeeds may leave an old EINTR there.
        if (result != -1 || errno != EINTR)
            return result;
    }
}

} // namespace

int Open(const char *path, int flags)
{
    return RetryOnInterrupt([&] { return ::open(path, flags); });
}

int Fstat(int fd, struct stat *status) { return ::fstat(fd, status); }

int SetLease(int fd, int leaseType)
{
    return RetryOnInterrupt([&] { return ::fcntl(fd, F_SETLEASE, leaseType); });
}

int Flock(int fd, int operation)
{
    // Without LOCK_NB this can block, and a signal handler that interrupts the wait only makes it
    // start again.
    return RetryOnInterrupt([&] { return ::flock(fd, operation); });
}

ssize_t Pread(int fd, void *buffer, std::size_t count, off_t offset)
{
    return RetryOnInterrupt([&] { return ::pread(fd, buffer, count, offset); });
}

// A short count is returned as it is: if 1000 of 4096 bytes were written, the caller goes on from
// offset + 1000.
ssize_t Pwrite(int fd, const void *buffer, std::size_t count, off_t offset)
{
    return RetryOnInterrupt([&] { return ::pwrite(fd, buffer, count, offset); });
}

// close() is not retried: on Linux the descriptor is gone even when it reports EINTR.
int Close(int fd) { return ::close(fd); }

} // namespace sys
