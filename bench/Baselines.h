#pragma once

// The floors that our paths are measured against: the least work that any implementation
// must do, written straight onto POSIX with none of our own code. Each makes the system
// calls per file that our file services make, and nothing else, but for the stat of the path
// before the open: that check is ours, and the floor leaves it out so that its cost shows.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// opendir/readdir, the entries that are regular files (or links to one), not hidden, and
// match one of the masks in maskText ignoring case; sorted by std::sort with FileNameLess,
// the order that the list must have.
std::vector<std::string> BaselineList(const std::string &directory, std::string_view maskText);

// Per file: open read-only, fstat, take the write lease (or, where there is none, the lock),
// pread 127 bytes at 288, release, close. Gives a checksum of the bytes read, so that
// nothing can be left out.
std::size_t BaselineRead(const std::string &directory, const std::vector<std::string> &names);

// Per file: open read-write, fstat, lease or lock, pread 127 bytes at 288 (the name that the
// file holds now, which a rename must check), pwrite of stored at 288, release, close.
void BaselineWrite(const std::string &directory, const std::vector<std::string> &names,
                   std::string_view stored);
