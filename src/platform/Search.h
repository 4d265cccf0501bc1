#pragma once

// Listing a directory: its files by wildcard masks, the way a file list box fills itself, and
// its subdirectories, the way a directory tree shows them. The system's own search lives in
// the back end; what names match and how they are ordered is in FileNames.h, alike for all.

#include "FileNames.h"

#include <string>
#include <string_view>
#include <vector>

// The names, without directory, of the files in directory that match one of the masks in
// maskText ("*.map;*.sit": split at ";"). Left out are hidden files (names beginning with
// "."), directories and everything else that is not a regular file or a link to one. Names
// are raw bytes, sorted without regard to case, byte order breaking ties. Raises
// EDirectoryError when the directory can't be read.
std::vector<std::string> FindFiles(const std::string &directory, std::string_view maskText);

// The subdirectories of directory, by name: hidden ones left out, links to directories kept,
// sorted like FindFiles. Raises EDirectoryError when the directory can't be read.
std::vector<std::string> FindSubdirectories(const std::string &directory);

// The process's working directory. Raises EDirectoryError when it has gone.
std::string WorkingDirectory();
