#pragma once

// What a TFileStream holds of its open file on Windows: the file's handle. Kept as the
// pointer that a HANDLE is, so that this header needs no <windows.h>; null when no file is
// open (a failed CreateFileW gives INVALID_HANDLE_VALUE, which is never stored).

struct TNativeFile {
    void *handle = nullptr;
    // Whether anything was written through the handle (bytes or a new length), which the close
    // must then see stored.
    bool written = false;
    // Whether the file is on a network drive, where a write may fail after the close.
    bool onNetworkDrive = false;

    bool IsOpen() const { return handle != nullptr; }
};
