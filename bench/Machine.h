#pragma once

// What the figures were measured on, for the head of the report.

#include <string>

// One line: the processors, the system and the file system that scratch lies on, e.g.
// "15 cores (15 available), Linux 6.18.44, ext4 at /tmp/maprsc-bench-ab12cd".
std::string MachineDescription(const std::string &scratch);

// Writes back and drops the system's caches of file data, names and inodes, so that the next
// reads come from the disk. False where the system offers no way (or the right) to.
bool DropFileCaches();
