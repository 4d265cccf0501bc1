#pragma once

// Directories of map files for the benchmark: names of mixed case under both masks, Rsc names
// of 10 to 30 bytes that all begin with kCommonRscPrefix, files of 1 KiB. Paths are UTF-8 with
// the system's own separator.

#include <cstddef>
#include <string>
#include <string_view>

// Every generated Rsc name begins with this, so a rename with it as the old name matches
// every file.
inline constexpr std::string_view kCommonRscPrefix = "Rsc";

inline constexpr std::size_t kMapFileSize = 1024;

// Fills the existing empty directory with count map files. The same seed gives the same
// names and contents.
void CreateMapFiles(const std::string &directory, std::size_t count, unsigned seed);

// The path of name in directory.
std::string JoinDirectory(const std::string &directory, const std::string &name);

// Makes the new, empty directory path.
void MakeDirectory(const std::string &path);

// A fresh directory of its own under parent, or where empty under the system's place for
// temporary files ($TMPDIR or /tmp on POSIX, %TEMP% on Windows); removed by RemoveTree.
std::string MakeScratchDirectory(const std::string &parent);

// Makes directory the working directory; raises when it can't.
void EnterDirectory(const std::string &directory);
// Makes the directory that holds directory the working directory, if it can.
void EnterParentOf(const std::string &directory);

// Removes directory and everything in it.
void RemoveTree(const std::string &directory);
