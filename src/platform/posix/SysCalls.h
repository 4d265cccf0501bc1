#pragma once

// One thin wrapper per system call that the file services make. Each returns what the call
// returns and leaves errno as the call left it, retrying only on EINTR. Keeping every call in
// one place gives the tests a single seam to make any of them fail.

#include <cstddef>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace sys {

// stat(2): follows links, as Open does.
int Stat(const char *path, struct stat *status);
int Open(const char *path, int flags);
// fstatat(2) and openat(2), with a path relative to directory (AT_FDCWD: the working
// directory). The seam counts them as Stat and Open.
int StatAt(int directory, const char *path, struct stat *status);
int OpenAt(int directory, const char *path, int flags);
int Fstat(int fd, struct stat *status);
int SetLease(int fd, int leaseType);
int Flock(int fd, int operation);
ssize_t Pread(int fd, void *buffer, std::size_t count, off_t offset);
ssize_t Pwrite(int fd, const void *buffer, std::size_t count, off_t offset);
int Ftruncate(int fd, off_t length);
int Close(int fd);
// posix_fadvise(2). Gives the error number (0: taken), as the call does, rather than -1 and
// errno.
int Advise(int fd, off_t offset, off_t length, int advice);

// The fault seam, for tests. Disarmed (the state a process starts in) it costs one relaxed
// atomic load per call and changes nothing. Armed, it counts every attempt of every wrapped
// call (a retry after EINTR is an attempt of its own) and applies the rules given since
// arming. Calls may come from several threads at once; attempts are then counted in the
// order they reach the seam.
namespace fault {

enum class TCall { Stat, Open, Fstat, SetLease, Flock, Pread, Pwrite, Close, Ftruncate, Advise };
inline constexpr int kCallKinds = 10;

// Starts counting from zero, with no rules.
void Arm();
// Back to plain calls; the rules are dropped.
void Disarm();

// Attempts first to last (counted from 1 since Arm) of call fail with error without doing
// anything, except Close, which still closes the descriptor (as Linux does when close
// reports a failure) and then reports error.
void Fail(TCall call, long first, long last, int error);
inline void FailNth(TCall call, long nth, int error) {
    Fail(call, nth, nth, error);
}

// Attempt nth of Pread or Pwrite moves at most count bytes, and reports what it moved.
void ShortenNth(TCall call, long nth, std::size_t count);

// Runs hook once, just before attempt nth of call is made (and before any rule for it
// applies), so that a test can change the files between two calls. The hook runs with the
// seam armed: what it does through these wrappers is counted, so it should call the system
// directly. A hook may add hooks of its own, for later attempts: one that has run no longer
// counts against the few that may be waiting at once. A hook holds up only the call it
// runs before: others, from other threads, go on meanwhile.
void BeforeNth(TCall call, long nth, std::function<void()> hook);

// Runs hook before every attempt of call from now until Disarm, with the attempt's number,
// before any hook or rule for that attempt; from whichever thread makes the call, outside
// the seam's lock, so attempts from several threads may run it at once. One per call: a
// second replaces the first.
void BeforeEach(TCall call, std::function<void(long nth)> hook);

// How many attempts of call were made since Arm.
long Calls(TCall call);

// Arms the seam for one scope and disarms it however the scope is left.
class TArmed {
public:
    TArmed() { Arm(); }
    ~TArmed() { Disarm(); }
    TArmed(const TArmed &) = delete;
    TArmed &operator=(const TArmed &) = delete;
};

} // namespace fault

} // namespace sys
