#pragma once

// The Rsc field of a map file: the name of the .rsc file that the map goes with, stored at a
// fixed place in its header. Only this field is ever read or written; the rest of a map file
// is opaque.

#include "platform/Errors.h"
#include "platform/Files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

inline constexpr std::uint64_t kRscFieldOffset = 288;
inline constexpr std::size_t kRscFieldLength = 127; // the bytes that a read looks at
inline constexpr std::string_view kRscSuffix = ".rsc";
// The longest trimmed name whose stored form (name, ".rsc", zero byte) fits the bytes read.
inline constexpr std::size_t kMaxRscNameLength = kRscFieldLength - kRscSuffix.size() - 1;

static_assert(kRscFieldOffset == 0x120, "the field starts at hexadecimal 120");
static_assert(kMaxRscNameLength == 122);

// text without the bytes of code 32 or below at either end; bytes of 128 and above stay.
std::string_view Trim(std::string_view text);

// The Rsc name that the map file at path holds: the field's text up to its first zero byte,
// trimmed, less its last four characters (taken to be ".rsc"). Empty when the file ends
// before the field or the text is four characters or shorter. Raises EFOpenError when the
// file can't be opened.
std::string ReadRscName(const std::string &path);
// As above, and gives the identity of the file that was read, for a later write to make sure
// that it writes the same file.
std::string ReadRscName(const std::string &path, TFileIdentity &identity);

// Stores newName, trimmed, then ".rsc" and a zero byte into the field of the map file at
// path. Bytes after the zero byte keep their contents; a shorter file grows to end just after
// it. Raises, before the file is touched, ERscNameTooLong or ERscNameControlCharacter when
// the name can't be stored whole, and EFOpenError when the file can't be opened.
void WriteRscName(const std::string &path, const std::string &newName);

// As WriteRscName, but only while the file still holds listedName (or newName already): the
// field is read under the same exclusive hold just before the write, and when its Rsc name
// is neither (all compared trimmed) nothing is written and ERscNameChanged is raised. One
// open, one read and one write.
void ReplaceRscName(const std::string &path, std::string_view listedName,
                    const std::string &newName);

// ReplaceRscName in its two steps, for a pass that checks files ahead of writing them in
// order, and that knows which file was listed. Construction opens the file and checks it:
// unless listedFile is null, that it is the file listed (as ReadRscName gave its identity;
// another file put at path, even one holding listedName, raises ERscFileReplaced), then its
// name, as ReplaceRscName does. Write stores the new name and closes the file. A
// replacement destroyed unwritten lets go of its file untouched. path, newName and
// listedFile must outlive it.
class TRscNameReplacement {
public:
    TRscNameReplacement(const std::string &path, std::string_view listedName,
                        const std::string &newName, const TFileIdentity *listedFile = nullptr);
    void Write();

private:
    std::array<char, kRscFieldLength> stored_;
    std::size_t length_;
    TFileStream stream_;
};

// A name whose stored form would overrun the bytes that a read looks at.
class ERscNameTooLong : public std::runtime_error {
public:
    explicit ERscNameTooLong(std::size_t length);
};

// A name holding a character of code 0 to 31: a zero byte would end the field early, and the
// others are no part of a file name.
class ERscNameControlCharacter : public std::runtime_error {
public:
    explicit ERscNameControlCharacter(unsigned char code);
};

// The file no longer holds the Rsc name that the list showed for it.
class ERscNameChanged : public EComposedError {
public:
    ERscNameChanged(const std::string &path, std::string_view heldName,
                    std::string_view listedName);
};

// The path names another file than the one whose Rsc name was listed.
class ERscFileReplaced : public EComposedError {
public:
    explicit ERscFileReplaced(const std::string &path);
};

// Raises ERscNameTooLong or ERscNameControlCharacter unless newName, once trimmed, can be
// stored whole.
void CheckRscName(std::string_view newName);
