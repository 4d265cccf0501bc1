#pragma once

// The exceptions that the file services raise. Each carries its whole message in what(),
// ready for the error box; the path inside is the file's raw bytes.

#include <stdexcept>
#include <string>

// "Cannot open file "<path>". <system text>": the file could not be opened, so nothing of it
// was read or written.
class EFOpenError : public std::runtime_error {
public:
    EFOpenError(const std::string &path, int error);
    EFOpenError(const std::string &path, const std::string &reason);
};

// A read that the system refused after the file was open.
class EReadError : public std::runtime_error {
public:
    EReadError(const std::string &path, int error);
};

// A write, or the close that ends it, that the system did not complete.
class EWriteError : public std::runtime_error {
public:
    EWriteError(const std::string &path, int error);
};

// A directory whose entries could not be listed.
class EDirectoryError : public std::runtime_error {
public:
    EDirectoryError(const std::string &path, int error);
};

// The system's own text for an errno value.
std::string SystemErrorText(int error);
