#pragma once

// The one place where bytes become text on screen and typed text becomes bytes. File names
// are shown in the file system's encoding; Rsc names are shown and typed in Windows-1251, the
// code page that map files carry. Below the widgets everything stays a byte string.

#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

// A typed text holds a character that Windows-1251 has no byte for.
class EEncodingError : public std::runtime_error {
public:
    explicit EEncodingError(const std::string &message);
};

// A file name or path, decoded as the file system encodes names.
QString ShownFileName(std::string_view bytes);

// The bytes that the file system uses for a name or path given as text.
std::string FileNameBytes(const QString &text);

// A Rsc name decoded from Windows-1251. The one unassigned byte (0x98) shows as U+FFFD.
QString ShownRscName(std::string_view bytes);

// Text as typed, encoded in Windows-1251. Raises EEncodingError, naming the character, when
// one can't be encoded.
std::string TypedRscName(const QString &text);

// An exception's message for the error box. Messages carry raw paths, so they are decoded
// like file names.
QString ShownMessage(std::string_view message);
