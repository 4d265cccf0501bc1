#pragma once

// The exceptions that the file services raise. Each carries its whole message in what(),
// ready for the error box; the path inside is the file's raw bytes.

#include <stdexcept>
#include <string>
#include <vector>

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

// What a run of bytes in a message is, so that the window can show each run in its own
// encoding: paths are in the file system's, Rsc names in the map files' code page.
enum class TTextKind { Plain, FileName, RscName };

struct TTextPiece {
    TTextKind kind;
    std::string bytes;
};

// A message made of pieces of different kinds. what() gives their bytes one after another.
class EComposedError : public std::runtime_error {
public:
    explicit EComposedError(std::vector<TTextPiece> pieces);
    const std::vector<TTextPiece> &Pieces() const { return pieces_; }

private:
    std::vector<TTextPiece> pieces_;
};

// The system's own text for one of its error numbers, from the back end, without a trailing
// full stop or line break. The number is the system's own: on POSIX an errno value, whose
// text is strerror's; on Windows a Win32 error code as GetLastError() gives it, a DWORD
// carried in the int bit for bit (static_cast both ways), whose text is FormatMessageW's in
// the user's language, as UTF-8. The constructors above that take an error number take the
// same.
std::string SystemErrorText(int error);
