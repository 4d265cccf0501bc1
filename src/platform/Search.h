#pragma once

// Listing a directory: its files by wildcard masks, the way a file list box fills itself, and
// its subdirectories, the way a directory tree shows them.

#include <string>
#include <string_view>
#include <vector>

// True when name matches the wildcard mask ("*" any run, "?" any one byte), ignoring the
// case of ASCII letters.
bool MatchesMask(std::string_view name, std::string_view mask);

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

// The order that FindFiles sorts by, without regard to case for every letter: names compare
// by the bytes of their folded forms, in which each well-formed UTF-8 sequence is replaced by
// the UTF-8 of its code point's simple Unicode case folding and every other byte is kept as it
// is; names whose folded forms are equal compare by their own bytes. A strict total order.
bool FileNameLess(std::string_view a, std::string_view b);
