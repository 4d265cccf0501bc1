/*
 * Gives the portable tests the POSIX answers: errno values for the ways an open fails, the message
 * built from them, and a descriptor count from /proc/self/fd, which needs a system with that
 * directory.
 */
#include "SystemFixtures.h"

#include "platform/Errors.h"

#include <cerrno>
#include <dirent.h>
#include <stdexcept>

int SystemError(TOpenFailure failure)
{
    switch (failure) {
    case TOpenFailure::Missing:
    case TOpenFailure::MissingDirectory:
        return ENOENT;
    case TOpenFailure::Directory:
        return EISDIR;
    case TOpenFailure::HeldOpen:
        // A lease or lock that another open meets.
        return EBUSY;
    case TOpenFailure::ReadOnly:
        return EACCES;
    }
    throw std::logic_error("test fixture: no such open failure");
}

std::string OpenFailureText(const std::string &path, TOpenFailure failure)
{
    return "Cannot open file \"" + path + "\". " + SystemErrorText(SystemError(failure));
}

int OpenFileCount()
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        throw std::runtime_error("test fixture: cannot list /proc/self/fd");
    int count = 0;
    // Skips "." and "..". With descriptors 0, 1 and 2 open, four entries are counted, the
    // listing's own included, and 3 is returned.
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1; // the descriptor of the listing itself
}

std::string RootDirectory() { return "/"; }
