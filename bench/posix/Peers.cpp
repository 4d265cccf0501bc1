/*
 * Runs a Python script as a child process and talks to it over two pipes, one line of text per
 * request and three numbers per answer. Start forks and ties the pipes to the child's standard
 * input and output. Read and Rename build a command and hand it to Ask, which blocks until the
 * answer is in, so requests never overlap. Destroying the peer ends the conversation and waits for
 * the child.
 */
#include "Peers.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Two digits per byte, high half first: "a b" becomes "612062". A file name with spaces or line
// breaks thus stays one word of the command.
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // As unsigned char, a byte from 0x80 up stays positive; a negative value would index outside
    // digits.
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

class TPosixPeer final : public TPythonPeer {
public:
    TPosixPeer(pid_t pid, std::FILE *to, std::FILE *from)
        : pid_(pid)
        , to_(to)
        , from_(from) {}
    ~TPosixPeer() override
    {
        std::fclose(to_); // the script ends at the end of its input
        std::fclose(from_);
        // Reaps the child, which would otherwise remain a zombie. The pipes must be closed first,
        // or both sides could wait for each other.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    TPeerTimes Read(const std::string &directory, int threads) override
    {
        return Ask("read " + directory + " " + std::to_string(threads));
    }
    TPeerTimes Rename(const std::string &directory, int threads, const std::string &oldName,
                      const std::string &stored) override
    {
        return Ask("rename " + directory + " " + std::to_string(threads) + " " + Hex(oldName) +
                   " " + Hex(stored));
    }

private:
    TPeerTimes Ask(const std::string &command)
    {
        if (command.find('\n') != std::string::npos)
            throw std::runtime_error("peer: a directory with a line break in its name");
        std::fprintf(to_, "%s\n", command.c_str());
        // Output to a pipe is fully buffered: unflushed, the command would stay here while fscanf
        // waits for its answer.
        std::fflush(to_);
        TPeerTimes times;
        long long result = 0;
        if (std::fscanf(from_, "%lf %lf %lld", &times.listSeconds, &times.workSeconds,
                        &result) != 3)
            throw std::runtime_error("peer: no answer to \"" + command + "\"");
        if (result <= 0)
            throw std::runtime_error("peer: did nothing for \"" + command + "\"");
        return times;
    }

    pid_t pid_;
    std::FILE *to_;
    std::FILE *from_;
};

} // namespace

std::unique_ptr<TPythonPeer> TPythonPeer::Start()
{
    int toPeer[2], fromPeer[2];
    if (::pipe(toPeer) != 0)
        return nullptr;
    if (::pipe(fromPeer) != 0) {
        ::close(toPeer[0]);
        ::close(toPeer[1]);
        return nullptr;
    }
    // The child closes its copy of toPeer[1] too; holding it, the script would never see the end
    // of its input.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toPeer[0], 0);
        ::dup2(fromPeer[1], 1);
        ::close(toPeer[0]);
        ::close(toPeer[1]);
        ::close(fromPeer[0]);
        ::close(fromPeer[1]);
        ::execlp("python3", "python3", MAPRSC_BENCH_PEER_SCRIPT, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    if (pid < 0) {
        ::close(toPeer[1]);
        ::close(fromPeer[0]);
        return nullptr;
    }
    // A peer that died must not kill the benchmark with SIGPIPE: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    // A python3 that can't be run doesn't show here, since exec fails in the child: the first Ask
    // then throws for want of an answer.
    return std::make_unique<TPosixPeer>(pid, ::fdopen(toPeer[1], "w"), ::fdopen(fromPeer[0], "r"));
}
