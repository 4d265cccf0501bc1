#pragma once

// What a TFileStream holds of its open file on POSIX: the descriptor and the exclusive hold
// taken on it, and its length at the open.

struct TNativeFile {
    enum class THold { None, Lease, Lock };

    int fd = -1;
    THold hold = THold::None;
    // The length that the open found, from the status it checks anyway.
    unsigned long long size = 0;

    bool IsOpen() const { return fd >= 0; }
};
