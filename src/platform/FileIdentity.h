#pragma once

// Which file an open stream has, as the system tells it from the open file itself: two paths
// name the same file exactly when their identities are equal. On POSIX the device and the
// inode number; on Windows the volume's serial number and the file's index on it.

#include <cstdint>

struct TFileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;

    bool operator==(const TFileIdentity &) const = default;
    // All zero: not known (no file has it).
    bool Known() const { return volume != 0 || file != 0; }
};
