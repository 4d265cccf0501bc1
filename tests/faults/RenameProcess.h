#pragma once

// A rename pass running in another process (RenameDriver.cpp), that a test starts, lets go,
// kills, and waits for with every wait bounded.

#include <string>
#include <sys/types.h>

class TRenameProcess {
public:
    // Starts the driver and waits until it has listed and decorated the directory (and, to
    // take it back, renamed it).
    enum class TPass { Rename, Undo };
    TRenameProcess(const std::string &directory, const std::string &oldName,
                   const std::string &newName, TPass pass = TPass::Rename);
    // Kills the process if it still runs, and reaps it.
    ~TRenameProcess();
    TRenameProcess(const TRenameProcess &) = delete;
    TRenameProcess &operator=(const TRenameProcess &) = delete;

    // Lets the rename pass begin.
    void Go();

    // Waits until the file at path has been written to, or the process has said its last
    // word or died; whichever comes first.
    void WaitForWriteTo(const std::string &path);

    void Kill();

    // Waits for the process to end and gives its last line ("done", "failed: ...", or "" when
    // it was killed before it said anything after "ready").
    std::string Finish();

private:
    std::string ReadLine();
    bool WaitReadable(int fd, int timeoutMs);

    pid_t pid_ = -1;
    int input_ = -1;  // the driver's standard input
    int output_ = -1; // its standard output
    std::string pending_;
    bool finished_ = false;
};
