#pragma once

// The one place where bytes become text on screen and typed text becomes bytes. File names
// are shown in the file system's encoding; Rsc names are shown and typed in Windows-1251, the
// code page that map files carry. Below the widgets everything stays a byte string.

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A typed text holds a character that Windows-1251 has no byte for.
class EEncodingError : public std::runtime_error {
public:
    explicit EEncodingError(const std::string &message);
};

// A file name or path, decoded from UTF-8 as the file system encodes names. A byte that is no
// part of valid UTF-8 becomes the lone surrogate U+DC00 plus the byte, so that every name
// shows and FileNameBytes gives back its exact bytes.
QString ShownFileName(std::string_view bytes);

// The bytes of a name or path given as text: the inverse of ShownFileName.
std::string FileNameBytes(const QString &text);

// A Rsc name decoded from Windows-1251. The one unassigned byte (0x98) shows as U+FFFD.
QString ShownRscName(std::string_view bytes);

// Text as typed into the box captioned boxName, encoded in Windows-1251. Raises
// EEncodingError, naming the box and the character, when one can't be encoded.
std::string TypedRscName(const QString &text, std::string_view boxName);

// As TypedRscName, but nothing when a character can't be encoded: for text still being typed.
std::optional<std::string> EncodableRscName(const QString &text);

// A text of the program's own (a count, a hint), given in UTF-8.
QString ShownPlainText(std::string_view text);

// An exception's message for the error box. A composed message shows each piece in its own
// encoding; any other carries raw paths, so it is decoded like a file name.
QString ShownMessage(const std::exception &error);
