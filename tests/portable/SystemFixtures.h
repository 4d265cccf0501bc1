#pragma once

// What the tests expect that each system answers in its own way: the error that stops an
// open, the count of files the process has open, and a root directory. Each system has its
// own definitions (posix/, win32/), which the build picks.

#include <string>

// Why an open fails, in terms that every system has.
enum class TOpenFailure {
    Missing,          // no file by that name
    MissingDirectory, // no directory by the name that the path leads through
    Directory,        // the name is a directory's
    HeldOpen,         // another stream has the file open
    ReadOnly,         // opened for writing, but the file is read-only
};

// The system's error number for failure, as the file services carry it.
int SystemError(TOpenFailure failure);

// The whole message of the open failure of path for failure.
std::string OpenFailureText(const std::string &path, TOpenFailure failure);

// How many files (POSIX descriptors, Windows handles) the process has open.
int OpenFileCount();

// A root directory, as the program holds it: it ends in the separator.
std::string RootDirectory();
