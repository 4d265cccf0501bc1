#include "platform/Files.h"
#include "platform/posix/HeldDirectory.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

struct THeldDirectory {
    std::string path;
    int fd = -1;
    // The hold that this one replaced, given back when this one ends.
    std::shared_ptr<const THeldDirectory> before;

    ~THeldDirectory() { ::close(fd); }
};

namespace {

std::mutex gLock;
std::shared_ptr<const THeldDirectory> gHeld;

} // namespace

// Opened outside the file services' own calls: it is one call per pass, not per file, and a
// failure only means that the files are found by their paths.
TDirectoryHold::TDirectoryHold(const std::string &directory)
{
    const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A file system on a block device reads from a disk through the page cache. Shares,
    // FUSE, tmpfs and the like have device numbers of major 0 (as has btrfs, whose files
    // then go without hints, as before).
    struct stat status = {};
    readHintsPay_ = fd >= 0 && ::fstat(fd, &status) == 0 && major(status.st_dev) != 0;
    const std::lock_guard lock(gLock);
    auto held = std::make_shared<THeldDirectory>();
    held->path = directory;
    held->fd = fd;
    held->before = gHeld;
    held_ = held.get();
    gHeld = std::move(held);
}

TDirectoryHold::~TDirectoryHold()
{
    // Let go of outside the lock: its end closes the directory.
    std::shared_ptr<const THeldDirectory> ended;
    const std::lock_guard lock(gLock);
    // Holds end in the order opposite to their start, as the passes that take them do.
    if (gHeld.get() == held_)
        ended = std::exchange(gHeld, gHeld->before);
}

TFileLocation LocateFile(const std::string &path)
{
    TFileLocation location;
    location.name = path.c_str();
    {
        const std::lock_guard lock(gLock);
        location.held = gHeld;
    }
    const THeldDirectory *held = location.held.get();
    if (!held || held->fd < 0)
        return location;
    const std::string &directory = held->path;
    if (path.size() <= directory.size() + 1 || path.compare(0, directory.size(), directory) != 0 ||
        path[directory.size()] != '/')
        return location;
    const char *name = path.c_str() + directory.size() + 1;
    if (std::strchr(name, '/'))
        return location;
    location.directory = held->fd;
    location.name = name;
    return location;
}
