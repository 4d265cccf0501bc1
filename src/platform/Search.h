#pragma once

// Listing a directory: its files by wildcard masks, the way a file list box fills itself, and
// its subdirectories, the way a directory tree shows them. The system's own search lives in
// the back end; what names match and how they are ordered is in FileNames.h, alike for all.

#include "FileNames.h"

#include <string>
#include <string_view>
#include <vector>

// The names, without directory, of the files in directory that match one of the masks in
// maskText ("*.map;*.sit": split at ";"), each name once. Left out are hidden files (on
// POSIX names beginning with "."; on Windows files with the hidden or system attribute),
// directories and everything else that is not a regular file or a link to one. A file counts
// only when its own name matches: on Windows not through its 8.3 short name. Names are raw
// bytes (on Windows UTF-8), sorted without regard to case, byte order breaking ties. Raises
// EDirectoryError when the directory can't be read.
std::vector<std::string> FindFiles(const std::string &directory, std::string_view maskText);

// The subdirectories of directory, by name: hidden (and on Windows system) ones, "." and ".."
// left out, links to directories kept, sorted like FindFiles. Raises EDirectoryError when the
// directory can't be read.
std::vector<std::string> FindSubdirectories(const std::string &directory);

// 0 when directory can be listed now, else the system's error number for why not (what
// EDirectoryError would say). Lists nothing.
int ListingError(const std::string &directory);

// The process's working directory. Raises EDirectoryError when it has gone.
std::string WorkingDirectory();
