#pragma once

// Where a file stream finds its file on POSIX: from the directory that a TDirectoryHold holds
// open, when the path names a file right in it, else by the whole path.

#include <fcntl.h>
#include <memory>
#include <string>

struct THeldDirectory;

struct TFileLocation {
    std::shared_ptr<const THeldDirectory> held; // keeps the directory open while it is used
    int directory = AT_FDCWD;
    const char *name = nullptr; // within the path
};

TFileLocation LocateFile(const std::string &path);
