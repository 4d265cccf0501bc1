// The Rsc field, read and written through the system's file stream.

#include "Fixtures.h"
#include "SystemFixtures.h"

#include "mapfile/RscField.h"
#include "platform/Files.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// "Карта №1" in Windows-1251: every byte but the space and the digit is 128 or above.
const std::string kCyrillic = "\xCA\xE0\xF0\xF2\xE0 \xB9"
                              "1";

} // namespace

// Both ends are trimmed on their own and the middle is left alone: in the row "every code up to 32
// at both ends", the zero bytes and blanks outside go, while the blank between a and b stays.
TEST_CASE("trimming takes every byte of code 32 or below from both ends, and nothing else")
{
    struct Case {
        const char *what;
        std::string text;
        std::string trimmed;
    };
    // The s suffix keeps zero bytes in the text, which would otherwise end at the first of them.
    // The rows with codes 128 and above matter where char is signed: such bytes are negative
    // there, and a plain signed comparison with 32 would trim them.
    const Case cases[] = {
        {"empty", "", ""},
        {"blanks only", " \t\r\n", ""},
        {"every code up to 32 at both ends", "\x01\x1F \0a b\0\x20\x10"s, "a b"},
        {"codes 128 and above stay", "\x80\xA0x\xFF", "\x80\xA0x\xFF"},
        {"code 33 stays", "!x!", "!x!"},
        {"Cyrillic among blanks", "  " + kCyrillic + "\t", kCyrillic},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        CHECK(std::string(Trim(c.text)) == c.trimmed);
    }
}

// The expected names follow from one order of steps: take at most 127 bytes, stop at the first
// zero byte, trim, then drop the last four characters. Trimming has to come before the drop: for
// "abc.rsc" with two blanks behind it, dropping first would leave "abc.r".
TEST_CASE("the Rsc name read from a field")
{
    // size is the length of the whole file. The field starts at offset 288, so 1024 leaves room
    // for all of it, while a size near 288 cuts it short and one of 288 or less leaves nothing to
    // read.
    struct Case {
        const char *what;
        std::string field;
        std::size_t size;
        std::string name;
    };
    // The filler after the field is not blank, so a read of more than 127 bytes shows.
    const std::string noZero = "  " + std::string(120, 'n') + ".rscXX";
    // Two rows worked through: noZero is 128 bytes long, so 127 of them end in ".rscX"; the last
    // four, "rscX", go and the full stop stays. A file of 288 + 9 bytes holds "abcdefgh." of its
    // field, and without the last four that is "abcde". A name of four characters or fewer gives
    // an empty result, not a failure.
    const Case cases[] = {
        {"name and suffix", "abc.rsc\0"s, 1024, "abc"},
        {"blanks around", "  \tabc.rsc  \0"s, 1024, "abc"},
        {"control characters around", "\t\r\nabc.rsc\x01\x1F\0"s, 1024, "abc"},
        {"bytes after the zero are ignored", "ab.rsc\0zz.rsc"s, 1024, "ab"},
        {"the suffix is not compared", "abc.RSC\0"s, 1024, "abc"},
        {"the last four go whatever they are", "plan\0"s, 1024, ""},
        {"eight characters keep four", "planning\0"s, 1024, "plan"},
        {"five characters keep one", "a.rsc\0"s, 1024, "a"},
        {"four or fewer", "x.rs\0"s, 1024, ""},
        {"four among blanks", "   x.rs   \0"s, 1024, ""},
        {"one character", "x\0"s, 1024, ""},
        {"empty field", "\0"s, 1024, ""},
        {"blanks only", "          \0"s, 1024, ""},
        {"no zero byte: all 127 bytes", noZero, 1024, std::string(120, 'n') + "."},
        {"no zero byte in exactly 127", std::string(123, 'm') + "WXYZ", 1024,
         std::string(123, 'm')},
        {"no zero byte, blanks at the end", std::string(120, 'm') + ".rsc   ", 1024,
         std::string(120, 'm')},
        {"Windows-1251 Cyrillic", kCyrillic + ".rsc\0"s, 1024, kCyrillic},
        {"high bytes at the ends are no blanks", "\xA0\xCA\xE0\xA0.rsc\0"s, 1024,
         "\xA0\xCA\xE0\xA0"},
        {"file ends inside the field", "abcdefgh.rsc\0"s, 288 + 9, "abcde"},
        {"file ends inside the field, blanks", "abc.rsc   \0"s, 298, "abc"},
        {"file ends at the field", "abc.rsc\0"s, 288, ""},
        {"file ends before the field", "abc.rsc\0"s, 100, ""},
        {"empty file", "", 0, ""},
    };
    TTempDirectory dir;
    for (const Case &c : cases) {
        CAPTURE(c.what);
        const std::string path = MakeMap(dir / "a.map", c.field, c.size);
        const std::string before = ReadWholeFile(path);
        CHECK(ReadRscName(path) == c.name);
        // Reading must leave the file as it was, also where the file ends before or inside the
        // field.
        CHECK(Difference(ReadWholeFile(path), before) == "");
    }
}

// Compares the whole file, so that any byte changed outside the written range, a file
// shortened, or one grown beyond the zero byte shows.
TEST_CASE("storing a Rsc name changes the field and nothing else")
{
    // stored is the name expected in the field in front of the added ".rsc", so after trimming;
    // readBack is what a later read gives. An empty name is allowed: only the suffix is stored,
    // and the read drops those four characters again.
    struct Case {
        const char *what;
        std::string oldField;
        std::size_t size;
        std::string newName;
        std::string stored;
        std::string readBack;
    };
    const std::string old = "longername.rsc\0"s;
    const std::string longest(kMaxRscNameLength, 'L');
    // The sizes are chosen around the end of what is written. "new" with its suffix and zero byte
    // takes 8 bytes, from 288 up to 296, so a file of 296 bytes keeps its length. "abcdefghij"
    // takes 15 and ends at 303, so a file of 300 has to grow. A typed "map.RSC" still gets ".rsc"
    // behind it, which is why it reads back whole.
    const Case cases[] = {
        {"over a longer name", old, 1024, "new", "new", "new"},
        {"over a shorter name", "ab.rsc\0"s, 1024, "longername", "longername", "longername"},
        {"blanks around", old, 1024, " \t new \r\n", "new", "new"},
        {"empty name stores the suffix", old, 1024, "", "", ""},
        {"blanks only", old, 1024, "  \t ", "", ""},
        {"case kept, suffix lower-case", "OLD.RSC\0"s, 1024, "MixedCase", "MixedCase",
         "MixedCase"},
        {"a suffix typed is kept", old, 1024, "map.RSC", "map.RSC", "map.RSC"},
        {"inner blanks and backslash kept", old, 1024, "a b\\c", "a b\\c", "a b\\c"},
        {"122 bytes fit", old, 1024, longest, longest, longest},
        {"Windows-1251 Cyrillic", old, 1024, kCyrillic, kCyrillic, kCyrillic},
        {"high bytes at the ends are no blanks", old, 1024, "\xA0name\xFF", "\xA0name\xFF",
         "\xA0name\xFF"},
        {"a file ending inside the written range grows", old, 300, "abcdefghij", "abcdefghij",
         "abcdefghij"},
        {"a file ending just after the written range keeps its size", old, 296, "new", "new",
         "new"},
        {"a file ending in the field grows", old, 290, "new", "new", "new"},
        {"a file ending at the field grows", old, 288, "new", "new", "new"},
        {"a file ending before the field grows", old, 100, "new", "new", "new"},
        {"an empty file grows", old, 0, "new", "new", "new"},
    };
    TTempDirectory dir;
    for (const Case &c : cases) {
        CAPTURE(c.what);
        const std::string path = MakeMap(dir / "a.map", c.oldField, c.size);
        const std::string before = ReadWholeFile(path);
        WriteRscName(path, c.newName);
        CHECK(Difference(ReadWholeFile(path), WithStoredName(before, c.stored)) == "");
        CHECK(ReadRscName(path) == c.readBack);
    }
}

// A stored form longer than the 127 bytes read would overrun the field and never read back
// whole: refused before any file is opened, so a missing file gives no open failure and is
// not created.
TEST_CASE("a name too long to read back whole is refused before the file is opened")
{
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "a.map", "old");
    const std::string missing = dir / "missing.map";
    const std::string before = ReadWholeFile(path);

    // Blanks around a name don't count towards the limit.
    const std::string longest(kMaxRscNameLength, 'n');
    // The limit is 122 because the suffix takes four bytes and the zero byte one, 127 together.
    // The text passed here is 126 bytes long and still accepted, since the length is taken after
    // trimming.
    CHECK_NOTHROW(CheckRscName(" \t" + longest + "  "));

    const std::string tooLong = "  " + std::string(kMaxRscNameLength + 1, 'n') + " ";
    CHECK_THROWS_AS(CheckRscName(tooLong), ERscNameTooLong);
    CHECK(MessageOf([&] { WriteRscName(path, tooLong); }).find("at most 122") !=
          std::string::npos);
    // The limit counts bytes, and a high byte counts as one like any other: 123 of them are
    // refused just as 123 ASCII letters are.
    CHECK_THROWS_AS(WriteRscName(path, std::string(kMaxRscNameLength + 1, '\xC0')),
                    ERscNameTooLong);
    // The listed name matches what the file holds, so the length is the only reason left to
    // refuse.
    CHECK_THROWS_AS(ReplaceRscName(path, "old", tooLong), ERscNameTooLong);
    // The type of the exception shows the order: had the file been opened first, the missing file
    // would have given EFOpenError instead.
    CHECK_THROWS_AS(WriteRscName(missing, tooLong), ERscNameTooLong);
    CHECK(Difference(ReadWholeFile(path), before) == "");
    CHECK(!std::filesystem::exists(FsPath(missing)));
}

// A zero byte inside a name would end the field there and lose its ".rsc"; the other control
// characters are no part of a file name. At either end they are blanks and trimmed away.
TEST_CASE("a name with a control character inside is refused before the file is opened")
{
    struct Case {
        const char *what;
        std::string typed;
        int code; // -1: stored
    };
    // With several control characters inside, the first one is reported: code 1 in "first of two".
    // Code 127 is above 32 and is neither trimmed nor refused. Some literals are split in two
    // because a hex escape takes every hex digit after it, so "\x1Fcd" would be read as one
    // character.
    const Case cases[] = {
        {"zero byte", "ab\0cd"s, 0},
        {"tab", "ab\tcd", 9},
        {"line feed", "ab\ncd", 10},
        {"unit separator", "ab\x1F" "cd", 31},
        {"first of two", "a\x01" "b\x02" "c", 1},
        {"zero byte behind a blank", "ab \0 cd"s, 0},
        {"control characters at the ends", "\0\x01" "ab cd\x1F\0"s, -1},
        {"delete and Cyrillic are stored", "ab\x7F\xC0", -1},
    };
    TTempDirectory dir;
    const std::string missing = dir / "missing.map";
    for (const Case &c : cases) {
        CAPTURE(c.what);
        const std::string path = MakeNamedMap(dir / "a.map", "old");
        const std::string before = ReadWholeFile(path);
        // A row that is stored changes the file, so it must skip the checks below, which expect
        // the file unchanged.
        if (c.code < 0) {
            WriteRscName(path, c.typed);
            CHECK(ReadRscName(path) == std::string(Trim(c.typed)));
            continue;
        }
        const std::string expected = "New Rsc Name holds a control character (code " +
                                     std::to_string(c.code) +
                                     "), which a map file's header can't store. No file was "
                                     "changed.";
        // Each lambda has a type of its own, so they are wrapped in std::function to share one
        // list. The third aims at a missing file: getting the same message there shows that the
        // name is checked before the open.
        for (const std::function<void()> &write :
             {std::function<void()>([&] { WriteRscName(path, c.typed); }),
              std::function<void()>([&] { ReplaceRscName(path, "old", c.typed); }),
              std::function<void()>([&] { WriteRscName(missing, c.typed); })}) {
            // Each write runs twice, once for the type and once for the text; a refused write
            // changes nothing, so the second run meets the same file.
            CHECK_THROWS_AS(write(), ERscNameControlCharacter);
            CHECK(MessageOf(write) == expected);
        }
        CHECK(Difference(ReadWholeFile(path), before) == "");
    }
    CHECK(!std::filesystem::exists(FsPath(missing)));
}

// The rename compares the name in the file with the listed one, trimmed but with case kept, and
// refuses if they differ, unless the file already holds the new name. Thus a change made since the
// listing isn't overwritten.
TEST_CASE("a rename writes only a file that still holds the listed name")
{
    struct Case {
        const char *what;
        std::string held;
        std::string listed;
        bool written;
    };
    // "older" begins with "old" and is still refused, so whole names are compared. For the file
    // that holds the new name already, written means only that there is no refusal and that "new"
    // is in the field afterwards.
    const Case cases[] = {
        {"holds the listed name", "old", "old", true},
        {"listed with the blanks it was shown with", "old", "  old ", true},
        {"holds the new name already", "new", "old", true},
        {"renamed by someone else", "other", "old", false},
        {"holds a longer name", "older", "old", false},
        {"case differs", "OLD", "old", false},
    };
    TTempDirectory dir;
    for (const Case &c : cases) {
        CAPTURE(c.what);
        const std::string path = MakeNamedMap(dir / "a.map", c.held);
        const std::string before = ReadWholeFile(path);
        // The new name is given with a blank in front, so the rows also show that a rename trims
        // it before storing. An empty message means that nothing was thrown.
        const std::string message = MessageOf([&] { ReplaceRscName(path, c.listed, " new"); });
        if (c.written) {
            CHECK(message == "");
            CHECK(Difference(ReadWholeFile(path), WithStoredName(before, "new")) == "");
        } else {
            // The refusal has to name both the file and the name found in it, in quotes, so that
            // the user can see what it was changed to.
            CHECK(message.find(path) != std::string::npos);
            CHECK(message.find("\"" + c.held + "\"") != std::string::npos);
            CHECK(Difference(ReadWholeFile(path), before) == "");
        }
    }
}

TEST_CASE("a file that can't be opened is named in the open failure, and nothing is created")
{
    TTempDirectory dir;
    const std::string missing = dir / "missing.map";
    const std::string prefix = "Cannot open file \"" + missing + "\". ";
    // All three calls are made while the list is built, before the first check runs. Each must
    // fail with the same text, whether it wanted to read or to write.
    for (const std::string &message :
         {MessageOf([&] { ReadRscName(missing); }), MessageOf([&] { WriteRscName(missing, "n"); }),
          MessageOf([&] { ReplaceRscName(missing, "o", "n"); })}) {
        CAPTURE(message);
        CHECK(message == OpenFailureText(missing, TOpenFailure::Missing));
        // The system's own text, tidied: no full stop or line break of its own at the end.
        REQUIRE(message.starts_with(prefix));
        const std::string reason = message.substr(prefix.size());
        CHECK(!reason.empty());
        CHECK(reason.back() != '.');
        CHECK(reason.find_first_of("\r\n") == std::string::npos);
    }
    // Opening for writing must not create the file: a mistyped path would otherwise leave a new
    // file behind.
    CHECK(!std::filesystem::exists(FsPath(missing)));
    CHECK_THROWS_AS(ReadRscName(missing), EFOpenError);
}

TEST_CASE("a read-only file can be read but not written")
{
    // Where the read-only mark doesn't stop writes, the refusals below can't happen, so the test
    // ends early with a message instead of failing.
    if (!ReadOnlyHolds()) {
        MESSAGE("left out: this Wine's server writes read-only files (see scripts/wine-run)");
        return;
    }
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "a.map", "old");
    const std::string before = ReadWholeFile(path);
    SetReadOnly(path, true);
    CHECK(ReadRscName(path) == "old");
    const std::string refused = OpenFailureText(path, TOpenFailure::ReadOnly);
    CHECK(MessageOf([&] { WriteRscName(path, "new"); }) == refused);
    CHECK(MessageOf([&] { ReplaceRscName(path, "old", "new"); }) == refused);
    CHECK_THROWS_AS(WriteRscName(path, "new"), EFOpenError);
    CHECK(Difference(ReadWholeFile(path), before) == "");
    // With the mark taken off, the same write succeeds, so the mark alone caused the refusals
    // above.
    SetReadOnly(path, false);
    WriteRscName(path, "new");
    CHECK(ReadRscName(path) == "new");
}

TEST_CASE("a stream keeps every other open of its file out while it lasts")
{
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "a.map", "old");
    const std::string before = ReadWholeFile(path);
    // Both kinds of access are tried because even a stream opened only for reading must shut out
    // other readers.
    for (const TFileAccess access : {TFileAccess::Read, TFileAccess::ReadWrite}) {
        CAPTURE(access == TFileAccess::Read ? "held for reading" : "held for writing");
        // held lives until the end of each round. Its destructor must let go of the file, or the
        // second round couldn't open it and the read after the loop would fail.
        TFileStream held(path, access);
        const std::string refused = OpenFailureText(path, TOpenFailure::HeldOpen);
        CHECK(MessageOf([&] { ReadRscName(path); }) == refused);
        CHECK(MessageOf([&] { WriteRscName(path, "new"); }) == refused);
        CHECK(MessageOf([&] { ReplaceRscName(path, "old", "new"); }) == refused);
        CHECK_THROWS_AS(ReadRscName(path), EFOpenError);
    }
    CHECK(Difference(ReadWholeFile(path), before) == "");
    CHECK(ReadRscName(path) == "old");
}
