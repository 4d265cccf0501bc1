#pragma once

// What a TFileStream holds of its open file on POSIX: the descriptor (which carries the
// exclusive hold taken on it, ended by its close), and the file's length at the open.

struct TNativeFile {
    int fd = -1;
    // The length that the open found, from the status it checks anyway.
    unsigned long long size = 0;

    bool IsOpen() const { return fd >= 0; }
};
