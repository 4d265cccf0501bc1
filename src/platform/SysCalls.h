#pragma once

// One thin wrapper per system call that the file services make. Each returns what the call
// returns and leaves errno as the call left it, retrying only on EINTR. Keeping every call in
// one place gives the tests a single seam to make any of them fail.

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

namespace sys {

int Open(const char *path, int flags);
int Fstat(int fd, struct stat *status);
int SetLease(int fd, int leaseType);
int Flock(int fd, int operation);
ssize_t Pread(int fd, void *buffer, std::size_t count, off_t offset);
ssize_t Pwrite(int fd, const void *buffer, std::size_t count, off_t offset);
int Close(int fd);

} // namespace sys
