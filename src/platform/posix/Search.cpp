#include "platform/Search.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether entry is of the type that mode bits have under wantedType (S_IFREG, S_IFDIR).
// stat follows a link, so a link counts as what it leads to and a broken one as nothing.
bool IsOfType(int dirFd, const dirent &entry, unsigned char wantedDirentType, mode_t wantedType)
{
    if (entry.d_type == wantedDirentType)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat status = {};
    return fstatat(dirFd, entry.d_name, &status, 0) == 0 && (status.st_mode & S_IFMT) == wantedType;
}

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

// The names in directory that keep(dirFd, entry) accepts, hidden ones left out, sorted.
template <typename Keep>
std::vector<std::string> ListDirectory(const std::string &directory, Keep keep)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
    if (!dir)
        throw EDirectoryError(directory, errno);
    const int dirFd = dirfd(dir.get());

    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw EDirectoryError(directory, errno);
            break;
        }
        if (entry->d_name[0] != '.' && keep(dirFd, *entry))
            names.emplace_back(entry->d_name);
    }
    SortFileNames(names);
    return names;
}

} // namespace

std::vector<std::string> FindFiles(const std::string &directory, std::string_view maskText)
{
    const auto masks = SplitMasks(maskText);
    return ListDirectory(directory, [&](int dirFd, const dirent &entry) {
        const std::string_view name = entry.d_name;
        // The masks first: they are cheap, and most entries of a sheet directory pass them
        // without needing a stat.
        return std::any_of(masks.begin(), masks.end(),
                           [&](std::string_view mask) { return MatchesMask(name, mask); }) &&
               IsOfType(dirFd, entry, DT_REG, S_IFREG);
    });
}

std::vector<std::string> FindSubdirectories(const std::string &directory)
{
    return ListDirectory(directory, [](int dirFd, const dirent &entry) {
        return IsOfType(dirFd, entry, DT_DIR, S_IFDIR);
    });
}

int ListingError(const std::string &directory)
{
    DIR *dir = opendir(directory.c_str());
    if (!dir)
        return errno;
    closedir(dir);
    return 0;
}

std::string WorkingDirectory()
{
    std::string path(PATH_MAX, '\0');
    while (getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE)
            throw EDirectoryError(".", errno);
        path.resize(path.size() * 2);
    }
    path.resize(path.find('\0'));
    return path;
}
