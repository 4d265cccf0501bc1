#include "MapDirectory.h"

#include "TestFiles.h"
#include "mapfile/RscField.h"

#include <cstring>
#include <dirent.h>
#include <exception>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

std::map<std::string, std::string> SnapshotFiles(const std::string &directory)
{
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(directory.c_str()), closedir);
    if (!dir)
        throw std::runtime_error("test fixture: cannot list " + directory);
    std::map<std::string, std::string> files;
    while (const dirent *entry = readdir(dir.get())) {
        const std::string path = directory + "/" + entry->d_name;
        struct stat status = {};
        if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            files.emplace(entry->d_name, ReadWholeFile(path));
    }
    return files;
}

std::string WithStoredName(std::string bytes, std::string_view newName)
{
    std::string stored(newName);
    stored += kRscSuffix;
    stored += '\0';
    const std::size_t end = kRscFieldOffset + stored.size();
    if (bytes.size() < end)
        bytes.resize(end, '\0');
    bytes.replace(kRscFieldOffset, stored.size(), stored);
    return bytes;
}

std::string MessageOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &error) {
        return error.what();
    }
    return {};
}

TFileState StateOf(std::string_view now, const std::string &before, std::string_view newName)
{
    if (now == before)
        return TFileState::Old;
    if (now == WithStoredName(before, newName))
        return TFileState::New;
    return TFileState::Damaged;
}

namespace {

std::string Failure(const char *what, const std::string &path, int error)
{
    return std::string(what) + " \"" + path + "\". " + std::strerror(error);
}

} // namespace

std::string OpenFailure(const std::string &path, int error)
{
    return Failure("Cannot open file", path, error);
}

std::string ReadFailure(const std::string &path, int error)
{
    return Failure("Cannot read file", path, error);
}

std::string WriteFailure(const std::string &path, int error)
{
    return Failure("Cannot write file", path, error);
}
