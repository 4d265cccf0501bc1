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

// ReadRscName in two steps, for a reader that has several files open at once: the
// constructor opens the file, raising as ReadRscName does, and tells the system which bytes
// are to be read, so that it fetches them while the reader opens the next files; Finish
// reads them, closes the file and gives the Rsc name and the file's identity, raising as
// ReadRscName does. The path must stay alive as long as the read.
class TRscNameRead {
public:
    explicit TRscNameRead(const std::string &path);
    TRscNameRead(std::string &&path) = delete;
    std::string Finish(TFileIdentity &identity);

private:
    TFileStream stream_;
};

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

// One write of ours into a field, as far as taking it back and doing it again need: the
// bytes it writes (a stored form), the bytes that it replaces (as many, or fewer where the
// file ended sooner) and, when those are fewer, the file's length before it.
struct TFieldChange {
    std::string_view before;
    std::string_view after;
    std::uint64_t sizeBefore = 0;
    // The file written; another file put at its path since is not ours to turn.
    TFileIdentity file{};
};

// Whether held, the bytes that a read of the field gives, are what change leaves, what it
// replaced, or what a write between the two that stopped part-way leaves: after's first k
// bytes followed by before's from k on, or before's first k bytes followed by after's (a
// write taking it back, stopped part-way).
bool HoldsPartOf(std::string_view held, const TFieldChange &change);

// ReplaceRscName in its two steps, for a pass that checks files ahead of writing them in
// order, and that knows which file was listed. Construction opens the file and checks it:
// unless listedFile is null, that it is the file listed (as ReadRscName gave its identity;
// another file put at path, even one holding listedName, raises ERscFileReplaced), then its
// name, as ReplaceRscName does. Write stores the new name and closes the file. A
// replacement destroyed unwritten lets go of its file untouched. path, newName and
// listedFile must outlive it.
// unfinished, when given, is an earlier write of ours to this file that failed and may have
// left its field part-written: a field that HoldsPartOf it counts as the listed name, so
// that this write finishes it.
class TRscNameReplacement {
public:
    TRscNameReplacement(const std::string &path, std::string_view listedName,
                        const std::string &newName, const TFileIdentity *listedFile = nullptr,
                        const TFieldChange *unfinished = nullptr);
    // What Write replaces and writes, as long as the replacement lives.
    TFieldChange Change() const;
    // The Rsc name that the file holds before Write.
    std::string_view HeldName() const;
    // Raises EUnfinishedWrite when the write fails, having tried once to put the replaced
    // bytes back.
    void Write();

private:
    const std::string &path_;
    std::array<char, kRscFieldLength> stored_;
    std::size_t length_;
    TFileStream stream_;
    std::array<char, kRscFieldLength> held_;
    std::size_t got_ = 0;
    std::uint64_t sizeBefore_ = 0;
};

// Which way a TRscFieldTurn turns a field: back to what a change replaced, or to what it
// wrote.
enum class TFieldTurn { Back, Again };

// Taking one change of a field back, or making it again. Construction opens path exclusively
// and reads the field, raising as ReadRscName does; nothing is written unless Write is called,
// and a turn destroyed unwritten lets go of its file untouched. path and change's bytes must
// outlive it.
class TRscFieldTurn {
public:
    TRscFieldTurn(const std::string &path, const TFieldChange &change, TFieldTurn turn);

    // Whether the field holds what HoldsPartOf change accepts: nobody else has written it.
    bool Ours() const { return ours_; }
    // Whether, being ours, it holds something other than what the turn leads to.
    bool Needed() const { return needed_; }
    // Stores change.before (and cuts the file back to change.sizeBefore where the change
    // lengthened it) or change.after, and closes the file. Raises EUnfinishedWrite as
    // TRscNameReplacement::Write does.
    void Write();
    // The Rsc name that the field holds once turned.
    std::string RscName() const;
    // The Rsc name that the field holds now, before any write: what someone else left in a
    // field that isn't Ours.
    std::string HeldName() const;

private:
    const std::string &path_;
    TFieldChange change_;
    TFieldTurn turn_;
    TFileStream stream_;
    std::array<char, kRscFieldLength> held_;
    std::size_t got_ = 0;
    bool ours_ = false;
    bool needed_ = false;
};

// A write of ours that the system stopped part-way, and whether the field could be put back
// as it was; if not, it holds part of each.
class EUnfinishedWrite : public EComposedError {
public:
    EUnfinishedWrite(const std::string &path, int error, bool putBack, std::string_view whatFinishes);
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
