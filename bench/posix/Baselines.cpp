/*
 * Lists, reads and writes one fixed field across many files with plain system calls, one file
 * after another. BaselineList gives the sorted names, and the read and write passes join each to
 * the directory, open it, take a hold, transfer at the fixed offset and close. Nothing is kept
 * between calls, and a failed open, hold or transfer ends the whole pass with an exception that
 * names the path.
 */
#include "Baselines.h"

#include "BaselineListing.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t kFieldOffset = kBaselineFieldOffset;
constexpr std::size_t kFieldLength = kBaselineFieldLength;

[[noreturn]] void Fail(const char *what, const std::string &path)
{
    throw std::runtime_error(std::string(what) + " \"" + path + "\": " + std::strerror(errno));
}

// The same choice that the file stream makes: a lease where the kernel gives one, else a
// lock where the file system has them. The close ends either, as it does for the stream.
void TakeHold(int fd, const std::string &path)
{
    // A write lease is granted only while no one else has the file open. That refusal is EAGAIN,
    // which is not among the errors below, so a busy file fails here and does not fall through to
    // the lock.
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
        return;
    if (errno != EACCES && errno != EINVAL && errno != ENOLCK)
        Fail("No lease on", path);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL && errno != EBADF)
        Fail("No lock on", path);
}

int OpenRegular(const std::string &path, int access)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, or on a lease that another process holds;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        Fail("Cannot open", path);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        Fail("Not a regular file:", path);
    return fd;
}

void Join(std::string &path, const std::string &directory, const std::string &name)
{
    path.assign(directory);
    path += '/';
    path += name;
}

} // namespace

std::vector<std::string> BaselineList(const std::string &directory, std::string_view maskText)
{
    const std::vector<std::string_view> masks = SplitMaskText(maskText);

    DIR *dir = ::opendir(directory.c_str());
    if (!dir)
        Fail("Cannot open directory", directory);
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name[0] == '.')
            continue;
        if (!MatchesAnyMask(name, masks))
            continue;
        // A DT_REG entry needs no stat. Links and unknown types do, and flags of 0 follow the
        // link, so a link to a regular file is listed and a dangling one is skipped.
        if (entry->d_type != DT_REG) {
            struct stat status;
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            if (::fstatat(::dirfd(dir), entry->d_name, &status, 0) != 0 ||
                !S_ISREG(status.st_mode))
                continue;
        }
        names.emplace_back(name);
    }
    ::closedir(dir);
    // The list's own order, so that both produce the same list; a plain sort by it.
    SortListed(names);
    return names;
}

std::size_t BaselineRead(const std::string &directory, const std::vector<std::string> &names)
{
    std::size_t checksum = 0;
    std::string path;
    std::array<char, kFieldLength> field;
    for (const std::string &name : names) {
        Join(path, directory, name);
        const int fd = OpenRegular(path, O_RDONLY);
        TakeHold(fd, path);
        const ssize_t got = ::pread(fd, field.data(), field.size(), kFieldOffset);
        if (got < 0)
            Fail("Cannot read", path);
        ::close(fd);
        // The unsigned cast keeps high bytes positive: if 32 bytes were read with 0xF0 at index 3,
        // the file adds 272, not 16.
        checksum += static_cast<std::size_t>(got) + static_cast<unsigned char>(field[3]);
    }
    return checksum;
}

void BaselineWrite(const std::string &directory, const std::vector<std::string> &names,
                   std::string_view stored)
{
    std::string path;
    for (const std::string &name : names) {
        Join(path, directory, name);
        const int fd = OpenRegular(path, O_RDWR);
        TakeHold(fd, path);
        // What the file holds now: a rename must not overwrite a name it did not list.
        std::array<char, kFieldLength> field;
        if (::pread(fd, field.data(), field.size(), kFieldOffset) < 0)
            Fail("Cannot read", path);
        if (::pwrite(fd, stored.data(), stored.size(), kFieldOffset) !=
            static_cast<ssize_t>(stored.size()))
            Fail("Cannot write", path);
        // The close is checked here, unlike after a read, since some file systems report a failed
        // write only now.
        if (::close(fd) != 0)
            Fail("Cannot close", path);
    }
}
