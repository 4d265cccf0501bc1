#pragma once

// What a TFileStream holds of its open file on POSIX: the descriptor and the exclusive hold
// taken on it.

struct TNativeFile {
    enum class THold { None, Lease, Lock };

    int fd = -1;
    THold hold = THold::None;

    bool IsOpen() const { return fd >= 0; }
};
