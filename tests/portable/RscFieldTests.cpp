// The Rsc field, read and written through the system's file stream.

#include "Fixtures.h"

#include "mapfile/RscField.h"
#include "platform/Files.h"

#include <doctest/doctest.h>

#include <string>

using namespace std::string_literals;

namespace {

// What the bytes of a file of size bytes should be after newName's stored form went in.
std::string AfterWrite(const std::string &before, std::string_view stored)
{
    std::string after = before;
    if (after.size() < 288 + stored.size())
        after.resize(288 + stored.size());
    after.replace(288, stored.size(), stored);
    return after;
}

} // namespace

TEST_CASE("the Rsc name read from a field")
{
    struct Case {
        const char *what;
        std::string field;
        std::size_t size;
        std::string name;
    };
    const std::string noZero = "  " + std::string(120, 'n') + ".rscXX";
    const Case cases[] = {
        {"name and suffix", "abc.rsc\0"s, 1024, "abc"},
        {"blanks around", "  \tabc.rsc  \0"s, 1024, "abc"},
        {"the last four go whatever they are", "plan\0"s, 1024, ""},
        {"eight characters keep four", "planning\0"s, 1024, "plan"},
        {"four or fewer", "x.rs\0"s, 1024, ""},
        {"empty field", "\0"s, 1024, ""},
        {"bytes after the zero are ignored", "ab.rsc\0zz.rsc"s, 1024, "ab"},
        {"no zero byte: all 127 bytes", noZero, 1024, std::string(120, 'n') + "."},
        {"cyrillic bytes kept", "\xCA\xE0\xF0\xF2\xE0.rsc\0"s, 1024, "\xCA\xE0\xF0\xF2\xE0"},
        {"file of 288 bytes", "abc.rsc\0"s, 288, ""},
        {"file ends inside the field", "abcdefgh.rsc\0"s, 288 + 9, "abcde"},
        {"empty file", "", 0, ""},
    };
    TTempDirectory dir;
    for (const Case &c : cases) {
        CAPTURE(c.what);
        const std::string path = MakeMap(dir / "a.map", c.field, c.size);
        const std::string before = ReadWholeFile(path);
        CHECK(ReadRscName(path) == c.name);
        CHECK(ReadWholeFile(path) == before);
    }
}

TEST_CASE("storing a Rsc name changes the field and nothing else")
{
    struct Case {
        const char *what;
        std::string newName;
        std::size_t size;
        std::string stored;
        std::string readBack;
    };
    const std::string longest(122, 'L');
    const Case cases[] = {
        {"over a longer name", "new", 1024, "new.rsc\0"s, "new"},
        {"blanks trimmed", " \tnew \r\n", 1024, "new.rsc\0"s, "new"},
        {"case kept", "NeW", 1024, "NeW.rsc\0"s, "NeW"},
        {"empty name stores the suffix", "", 1024, ".rsc\0"s, ""},
        {"inner blanks and backslash kept", "a b\\c", 1024, "a b\\c.rsc\0"s, "a b\\c"},
        {"code page bytes kept", "\xCA\xE0\xF0\xF2\xE0", 1024, "\xCA\xE0\xF0\xF2\xE0.rsc\0"s,
         "\xCA\xE0\xF0\xF2\xE0"},
        {"122 bytes fit", longest, 1024, longest + ".rsc\0"s, longest},
        {"a short file grows to just after the zero", "new", 100, "new.rsc\0"s, "new"},
        {"a file ending in the field grows", "new", 290, "new.rsc\0"s, "new"},
    };
    TTempDirectory dir;
    for (const Case &c : cases) {
        CAPTURE(c.what);
        const std::string path = MakeNamedMap(dir / "a.map", "longername", c.size);
        const std::string before = ReadWholeFile(path);
        WriteRscName(path, c.newName);
        CHECK(ReadWholeFile(path) == AfterWrite(before, c.stored));
        CHECK(ReadRscName(path) == c.readBack);
    }
}

TEST_CASE("names that can't be stored are refused before the file is opened")
{
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "a.map", "old");
    const std::string missing = dir / "missing.map";
    const std::string before = ReadWholeFile(path);

    CHECK_THROWS_AS(WriteRscName(path, std::string(123, 'x')), ERscNameTooLong);
    CHECK_THROWS_AS(WriteRscName(path, "ab\x01" "cd"), ERscNameControlCharacter);
    CHECK_THROWS_AS(WriteRscName(path, "ab\tcd"), ERscNameControlCharacter);
    CHECK_THROWS_AS(WriteRscName(path, "ab\0cd"s), ERscNameControlCharacter);
    CHECK_THROWS_AS(ReplaceRscName(path, "old", "a\x1F" "b"), ERscNameControlCharacter);
    // Refused before the open: a missing file does not turn it into an open failure.
    CHECK_THROWS_AS(WriteRscName(missing, "a\nb"), ERscNameControlCharacter);
    CHECK(MessageOf([&] { WriteRscName(path, "a\x02" "b"); }).find("code 2") != std::string::npos);
    CHECK(ReadWholeFile(path) == before);
}

TEST_CASE("a rename writes only a file that still holds the listed name")
{
    struct Case {
        const char *what;
        std::string held;
        std::string listed;
        bool written;
    };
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
        const std::string message = MessageOf([&] { ReplaceRscName(path, c.listed, " new"); });
        if (c.written) {
            CHECK(message == "");
            CHECK(ReadWholeFile(path) == AfterWrite(before, "new.rsc\0"s));
        } else {
            CHECK(message.find(path) != std::string::npos);
            CHECK(message.find("\"" + c.held + "\"") != std::string::npos);
            CHECK(ReadWholeFile(path) == before);
        }
    }
}

TEST_CASE("a file that can't be opened is named in the open failure")
{
    TTempDirectory dir;
    const std::string missing = dir / "missing.map";
    const std::string prefix = "Cannot open file \"" + missing + "\". ";
    for (const std::string &message :
         {MessageOf([&] { ReadRscName(missing); }), MessageOf([&] { WriteRscName(missing, "n"); }),
          MessageOf([&] { ReplaceRscName(missing, "o", "n"); })}) {
        CAPTURE(message);
        REQUIRE(message.starts_with(prefix));
        const std::string reason = message.substr(prefix.size());
        CHECK(!reason.empty());
        CHECK(reason.back() != '.');
        CHECK(reason.find_first_of("\r\n") == std::string::npos);
    }
    CHECK(!std::filesystem::exists(FsPath(missing)));
    CHECK_THROWS_AS(ReadRscName(missing), EFOpenError);
}

TEST_CASE("a read-only file can be read but not written")
{
    if (!ReadOnlyHolds()) {
        MESSAGE("left out: this Wine's server writes read-only files (see scripts/wine-run)");
        return;
    }
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "a.map", "old");
    const std::string before = ReadWholeFile(path);
    SetReadOnly(path, true);
    CHECK(ReadRscName(path) == "old");
    CHECK_THROWS_AS(WriteRscName(path, "new"), EFOpenError);
    CHECK_THROWS_AS(ReplaceRscName(path, "old", "new"), EFOpenError);
    CHECK(ReadWholeFile(path) == before);
    SetReadOnly(path, false);
    WriteRscName(path, "new");
    CHECK(ReadRscName(path) == "new");
}

TEST_CASE("a stream keeps every other open of its file out while it lasts")
{
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "a.map", "old");
    const std::string before = ReadWholeFile(path);
    {
        TFileStream held(path, TFileAccess::Read);
        CHECK_THROWS_AS(ReadRscName(path), EFOpenError);
        CHECK_THROWS_AS(WriteRscName(path, "new"), EFOpenError);
        CHECK(MessageOf([&] { ReadRscName(path); }).starts_with("Cannot open file \"" + path));
    }
    CHECK(ReadWholeFile(path) == before);
    CHECK(ReadRscName(path) == "old");
}
