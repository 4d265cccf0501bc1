/*
 * Runs the rename driver as a child process with a pipe to its input and another from its output.
 * The constructor returns once the child has said "ready"; Go then sends the one byte it waits
 * for, and Finish reads to the end of the output before reaping it. ReadLine keeps bytes past a
 * newline in pending_ for the next call, so lines that arrive together aren't lost.
 */
#include "RenameProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// No wait of a test may hang for ever; a pass over 10,000 files takes well under a second,
// so this bound is only ever reached when something is wrong.
constexpr int kWaitBoundMs = 60'000;

// Close-on-exec keeps a driver from inheriting pipe ends, which would hold a pipe open after its
// owner is gone. The copies dup2 makes lack the flag, so the child's standard input and output
// survive execl.
void Pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("test fixture: pipe failed");
}

} // namespace

TRenameProcess::TRenameProcess(const std::string &directory, const std::string &oldName,
                               const std::string &newName, TPass pass) {
    int in[2], out[2];
    Pipe(in);
    Pipe(out);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("test fixture: fork failed");
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // Without Undo the first null already ends the argument list, and the driver sees three
        // arguments.
        execl(MAPRSC_RENAME_DRIVER, MAPRSC_RENAME_DRIVER, directory.c_str(), oldName.c_str(),
              newName.c_str(), pass == TPass::Undo ? "--undo" : static_cast<char *>(nullptr),
              static_cast<char *>(nullptr));
        // Reached only when execl fails. The output then ends without a line, so the parent reads
        // "" and reports that the driver did not start.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, reading would never meet the end of the output.
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    std::string first;
    try {
        first = ReadLine();
    } catch (const std::runtime_error &) {
        first = "(silence)";
    }
    // A constructor that throws gets no destructor call, so the child is reaped and the pipes are
    // closed here.
    if (first != "ready") {
        Kill();
        Finish();
        close(input_);
        close(output_);
        throw std::runtime_error("test fixture: the rename driver did not start: " + first);
    }
}

TRenameProcess::~TRenameProcess() {
    // Once reaped, the process number may belong to another process, so it must not be signalled
    // again.
    if (!finished_) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(input_);
    close(output_);
}

void TRenameProcess::Go() {
    const char go = 'g';
    if (write(input_, &go, 1) != 1)
        throw std::runtime_error("test fixture: cannot start the rename pass");
}

bool TRenameProcess::WaitReadable(int fd, int timeoutMs) {
    pollfd watched = {fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&watched, 1, timeoutMs);
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            throw std::runtime_error("test fixture: poll failed");
    }
}

void TRenameProcess::WaitForWriteTo(const std::string &path) {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, path.c_str(), IN_MODIFY) < 0)
        throw std::runtime_error("test fixture: cannot watch " + path);
    // The output is watched too, so a pass that ends without writing wakes the poll. Nothing is
    // read from it here, which leaves the last line for Finish.
    pollfd watched[2] = {{watch, POLLIN, 0}, {output_, POLLIN, 0}};
    int ready = -1;
    while ((ready = poll(watched, 2, kWaitBoundMs)) < 0 && errno == EINTR) {
    }
    close(watch);
    if (ready == 0)
        throw std::runtime_error("test fixture: the rename pass neither wrote nor ended");
}

void TRenameProcess::Kill() {
    kill(pid_, SIGKILL);
}

std::string TRenameProcess::ReadLine() {
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (!WaitReadable(output_, kWaitBoundMs))
            throw std::runtime_error("test fixture: the rename driver went silent");
        char buffer[512];
        const ssize_t got = read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // At the end of the output an unfinished line is handed over once; after that each
            // call gives "", which is what stops the loop in Finish.
            std::string rest;
            rest.swap(pending_);
            return rest;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string TRenameProcess::Finish() {
    // The output ends when the process does: read to the end, then reap.
    std::string last, line;
    try {
        while (!(line = ReadLine()).empty())
            last = line;
    } catch (const std::runtime_error &) {
        // A silent driver may still be running, and waitpid below has no time limit.
        Kill();
        last = "(silence)";
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    finished_ = true;
    return last;
}
