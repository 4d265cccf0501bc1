/*
 * Each exception's message is put together in full before std::runtime_error is constructed, so
 * what() only hands back stored bytes. Error numbers become text through SystemErrorText first,
 * and paths go in byte for byte.
 */
#include "Errors.h"

namespace {

std::string Joined(const std::vector<TTextPiece> &pieces)
{
    std::string message;
    for (const TTextPiece &piece : pieces)
        message += piece.bytes;
    return message;
}

// With "Cannot open file", /a/b.map and Permission denied this gives: Cannot open file "/a/b.map".
// Permission denied. No full stop is added after the reason.
std::string Describe(const char *what, const std::string &path, const std::string &reason)
{
    std::string message = what;
    message += " \"";
    message += path;
    message += "\". ";
    message += reason;
    return message;
}

} // namespace

EFOpenError::EFOpenError(const std::string &path, int error)
    : EFOpenError(path, SystemErrorText(error))
{
}

EFOpenError::EFOpenError(const std::string &path, const std::string &reason)
    : std::runtime_error(Describe("Cannot open file", path, reason))
{
}

EReadError::EReadError(const std::string &path, int error)
    : std::runtime_error(Describe("Cannot read file", path, SystemErrorText(error)))
{
}

EWriteError::EWriteError(const std::string &path, int error)
    : std::runtime_error(Describe("Cannot write file", path, SystemErrorText(error)))
{
}

EDirectoryError::EDirectoryError(const std::string &path, int error)
    : std::runtime_error(Describe("Cannot read directory", path, SystemErrorText(error)))
{
}

// The base is initialized first, so Joined reads the pieces before the move empties them.
EComposedError::EComposedError(std::vector<TTextPiece> pieces)
    : std::runtime_error(Joined(pieces))
    , pieces_(std::move(pieces))
{
}
