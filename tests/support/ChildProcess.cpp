/*
 * Forks children that report back over pipes: one holds a file open for as long as its THeldOpen
 * lives, another runs a function and sends back the text of its exception. Each side closes the
 * pipe ends it doesn't use, since a reader sees the end of the data only once no write end is
 * open. The children leave by _exit, which skips the exit handlers and buffered output they
 * inherited.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

void WriteAll(int fd, const std::string &text)
{
    // A write may take only part of the text: if 4096 of 5000 bytes go out, the next turn sends
    // the remaining 904.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

THeldOpen::THeldOpen(const std::string &path, Mode mode)
{
    int ready[2], release[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0)
        throw std::runtime_error("test fixture: pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("test fixture: fork failed");
    if (pid_ == 0) {
        close(ready[0]);
        close(release[1]);
        const int fd = open(path.c_str(), mode == Mode::Read ? O_RDONLY : O_RDWR);
        const char answer = fd >= 0 ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1)
            _exit(2);
        char ignored;
        // No byte is ever sent here: the read blocks until the parent's end closes, by the
        // destructor or the parent's death, and then gives 0.
        while (read(release[0], &ignored, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char answer = 'n';
    // Waits for the answer, so that the file is already open when the constructor returns. A child
    // that died first gives 0 bytes, taken as a failure.
    const ssize_t got = read(ready[0], &answer, 1);
    close(ready[0]);
    if (got != 1 || answer != 'y') {
        close(release_);
        WaitFor(pid_);
        throw std::runtime_error("test fixture: the child could not open " + path);
    }
}

THeldOpen::~THeldOpen()
{
    // Must come before the wait: this ends the child's read, without which it would not exit.
    close(release_);
    WaitFor(pid_);
}

bool CanDropPrivileges() { return geteuid() == 0; }

namespace {

enum class TPrivileges { Keep, DropToNobody };

std::string MessageOfChild(const std::function<void()> &work, TPrivileges privileges)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        throw std::runtime_error("test fixture: pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("test fixture: fork failed");
    if (pid == 0) {
        close(channel[0]);
        // The group goes first, as setgid would be refused once setuid has given up root.
        if (privileges == TPrivileges::DropToNobody &&
            (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            WriteAll(channel[1], "\x01");
            _exit(3);
        }
        std::string message;
        try {
            work();
        } catch (const std::exception &error) {
            message = error.what();
        }
        WriteAll(channel[1], message);
        _exit(0);
    }
    close(channel[1]);
    // Read to the end before waiting: a child whose message overfills the pipe blocks in write
    // until someone reads, and could not exit.
    const std::string message = ReadAll(channel[0]);
    close(channel[0]);
    const int status = WaitFor(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("test fixture: the child process failed");
    return message;
}

} // namespace

std::string MessageInChild(const std::function<void()> &work)
{
    return MessageOfChild(work, TPrivileges::Keep);
}

std::string MessageAsUnprivileged(const std::function<void()> &work)
{
    return MessageOfChild(work, TPrivileges::DropToNobody);
}
