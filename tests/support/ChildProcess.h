#pragma once

// Real other processes for tests: one that holds a file open, and one that runs a piece of
// code as an unprivileged user (so permission bits bite even when the tests run as root).

#include <functional>
#include <string>
#include <sys/types.h>

// A child process that has the file open for as long as this object lives.
class THeldOpen {
public:
    enum class Mode { Read, ReadWrite };
    explicit THeldOpen(const std::string &path, Mode mode = Mode::Read);
    ~THeldOpen();
    THeldOpen(const THeldOpen &) = delete;
    THeldOpen &operator=(const THeldOpen &) = delete;

private:
    pid_t pid_ = -1;
    int release_ = -1; // closing it tells the child to end
};

// Runs work in a forked child, another process as a second copy of the program would be, and
// gives the message of the exception it raised, or "" when it raised none. The child inherits
// our descriptors, but what it opens itself meets our lease or lock like anyone else's open.
std::string MessageInChild(const std::function<void()> &work);

// Runs work in a child process that has dropped to user and group "nobody" and gives the
// message of the exception it raised, or "" when it raised none. Throws when the child could
// not drop its privileges.
std::string MessageAsUnprivileged(const std::function<void()> &work);

// True when the process can drop to another user (it runs as root).
bool CanDropPrivileges();
