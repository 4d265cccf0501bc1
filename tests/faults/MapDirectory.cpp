/*
 * Reads a directory into a map from file name to bytes and judges later contents against it:
 * StateOf compares whole files, taking the expected result of a rename from WithStoredName. The
 * failure texts are built here too, so a test can compare a pass's message word for word. The
 * directory helpers work on raw byte names through descriptors, and a failed snapshot throws
 * instead of giving a partial map.
 */
#include "MapDirectory.h"

#include <QFileInfo>

#include "TestFiles.h"
#include "mapfile/RscField.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Snapshots of 10,000 files are taken round after round: plain descriptors keep that quick.
bool ReadRegularFile(int directoryFd, const char *name, std::string &bytes) {
    // O_NOFOLLOW makes a symbolic link fail to open, so it is left out, and O_NONBLOCK keeps a
    // FIFO without a writer from blocking the open for ever.
    const int fd = openat(directoryFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status = {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    bytes.clear();
    char buffer[4096];
    ssize_t got = 0;
    // An interrupted read is tried again. For anything but a regular file got stays 0, so neither
    // this loop nor the throw below runs.
    while (regular && ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    if (regular && got < 0)
        throw std::runtime_error(std::string("test fixture: cannot read ") + name);
    return regular;
}

} // namespace

std::map<std::string, std::string> SnapshotFiles(const std::string &directory) {
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(directory.c_str()), closedir);
    if (!dir)
        throw std::runtime_error("test fixture: cannot list " + directory);
    std::map<std::string, std::string> files;
    std::string bytes;
    while (const dirent *entry = readdir(dir.get())) {
        if (ReadRegularFile(dirfd(dir.get()), entry->d_name, bytes))
            files.emplace(entry->d_name, bytes);
    }
    return files;
}

std::string WithStoredName(std::string bytes, std::string_view newName) {
    std::string stored(newName);
    stored += kRscSuffix;
    stored += '\0';
    // With the field at 288, "new" is stored as 8 bytes, so a 100-byte file grows to 296 bytes,
    // zero-filled up to the field. A longer file keeps its size and whatever followed the stored
    // bytes.
    const std::size_t end = kRscFieldOffset + stored.size();
    if (bytes.size() < end)
        bytes.resize(end, '\0');
    bytes.replace(kRscFieldOffset, stored.size(), stored);
    return bytes;
}

TFileState StateOf(std::string_view now, const std::string &before, std::string_view newName) {
    // Tested first, so a file that already held newName in exactly this form counts as Old, even
    // if it was written again.
    if (now == before)
        return TFileState::Old;
    if (now == WithStoredName(before, newName))
        return TFileState::New;
    return TFileState::Damaged;
}

namespace {

std::string Failure(const char *what, const std::string &path, int error) {
    return std::string(what) + " \"" + path + "\". " + std::strerror(error);
}

} // namespace

std::string OpenFailure(const std::string &path, int error) {
    return Failure("Cannot open file", path, error);
}

std::string ReadFailure(const std::string &path, int error) {
    return Failure("Cannot read file", path, error);
}

std::string WriteFailure(const std::string &path, int error) {
    return Failure("Cannot write file", path, error);
}

std::string RenameWriteFailure(const std::string &path, int error, bool putBack) {
    return WriteFailure(path, error) +
           (putBack ? ". Its Rsc field was put back as it was, so the file is unchanged."
                    : ". Its Rsc field could not be put back either and now holds part of each "
                      "name: pressing the button again finishes the rename, and Ctrl+Z takes it "
                      "back.");
}

void RemoveEntries(const std::string &directory) {
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(directory.c_str()), closedir);
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // A plain unlink refuses a directory, so the second call tries it as one; that removes it
        // only when it is empty.
        if (unlinkat(dirfd(dir.get()), entry->d_name, 0) != 0)
            unlinkat(dirfd(dir.get()), entry->d_name, AT_REMOVEDIR);
    }
}

QString FastTemporaryTemplate(const char *prefix) {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return QStringLiteral("/dev/shm/%1-XXXXXX").arg(QLatin1String(prefix));
    return QString();
}
