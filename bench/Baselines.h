#pragma once

// The floors that our paths are measured against: the least work that any implementation
// must do, written straight onto the system's calls with none of our own code. Each makes
// the system calls per file that our file services make on that system, and nothing else
// (on POSIX but for the stat of the path before the open: that check is ours, and the floor
// leaves it out so that its cost shows). The system's own version of each lives in its
// folder (posix/, win32/).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where the field that the floors read and write lies in a map file.
inline constexpr std::size_t kBaselineFieldOffset = 288;
inline constexpr std::size_t kBaselineFieldLength = 127;

// The directory's entries that are regular files (or links to one), not hidden (on Windows:
// neither hidden nor system), and whose own names match one of the masks in maskText
// ignoring case; sorted with FileNameLess, the order that the list must have, each once.
std::vector<std::string> BaselineList(const std::string &directory, std::string_view maskText);

// Per file: open for reading without sharing, read 127 bytes at 288, close. Gives a checksum
// of the bytes read, so that nothing can be left out.
std::size_t BaselineRead(const std::string &directory, const std::vector<std::string> &names);

// Per file: open for reading and writing without sharing, read 127 bytes at 288 (the name
// that the file holds now, which a rename must check), write stored at 288, close.
void BaselineWrite(const std::string &directory, const std::vector<std::string> &names,
                   std::string_view stored);
