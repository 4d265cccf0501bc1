// The file stream itself: what a read gives near the end of a file, and opens that fail.

#include "Fixtures.h"
#include "SystemFixtures.h"

#include "platform/Files.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>

namespace {

const char *AccessName(TFileAccess access)
{
    return access == TFileAccess::Read ? "read" : "read-write";
}

// The open failure's message, "" when the open succeeded, and a note when the attempt left a
// file open: an exact comparison catches both.
std::string OpenMessage(const std::string &path, TFileAccess access)
{
    // Counted before the attempt and compared after it, so files that the caller holds open don't
    // matter.
    const int before = OpenFileCount();
    std::string message;
    try {
        // The stream lives only to the end of the try block, so an open that succeeds is closed
        // again before the second count.
        TFileStream stream(path, access);
    } catch (const EFOpenError &error) {
        message = error.what();
    }
    if (OpenFileCount() != before)
        message += " [a file was left open]";
    return message;
}

} // namespace

TEST_CASE("a read gives the bytes that lie before the end of the file")
{
    struct Case {
        const char *what;
        std::size_t size;
        std::uint64_t offset;
        std::size_t expected;
    };
    // Each read asks for 127 bytes. From offset 288, a file of 1024 bytes has them all (288 + 127
    // = 415), one of 300 has 300 - 288 = 12 left, and one of 100 has none, although the seek
    // itself goes past the end.
    const Case cases[] = {
        {"inside the file", 1024, 288, 127},
        {"ending past the end", 300, 288, 12},
        {"at the end", 288, 288, 0},
        {"past the end", 100, 288, 0},
        {"empty file", 0, 0, 0},
    };
    TTempDirectory dir;
    for (const Case &c : cases) {
        CAPTURE(c.what);
        // The same path is written anew for each case, which cuts the file to the new size.
        const std::string path = MakeMap(dir / "a.map", "", c.size);
        const int files = OpenFileCount();
        std::string buffer(127, '\0');
        {
            TFileStream stream(path, TFileAccess::Read);
            stream.Seek(c.offset);
            buffer.resize(stream.Read(buffer.data(), buffer.size()));
            // Closed by hand while the object still lives, so the destructor then meets a stream
            // that is already closed; the count below must come out even after both.
            stream.Close();
        }
        CHECK(OpenFileCount() == files);
        CHECK(buffer.size() == c.expected);
        // substr throws when its start lies beyond the text, so the offset is held to the file's
        // size: 288 in a file of 100 becomes 100 and gives "".
        CHECK(buffer == ReadWholeFile(path).substr(std::min<std::size_t>(c.offset, c.size),
                                                   c.expected));
    }
}

TEST_CASE("an open that fails names the file and leaves nothing open or created")
{
    TTempDirectory dir;
    MakeDirectory(dir / "dir.map");
    struct Case {
        const char *what;
        std::string path;
        TOpenFailure failure;
    };
    const Case cases[] = {
        {"missing file", dir / "missing.map", TOpenFailure::Missing},
        {"missing directory", PathIn(dir / "gone", "a.map"), TOpenFailure::MissingDirectory},
        {"directory", dir / "dir.map", TOpenFailure::Directory},
    };
    for (const Case &c : cases) {
        // Both ways of opening are tried because one that may write could also create the missing
        // file, which the checks after the loop would find.
        for (const TFileAccess access : {TFileAccess::Read, TFileAccess::ReadWrite}) {
            CAPTURE(c.what);
            CAPTURE(AccessName(access));
            CHECK(OpenMessage(c.path, access) == OpenFailureText(c.path, c.failure));
        }
    }
    CHECK(!std::filesystem::exists(FsPath(dir / "missing.map")));
    CHECK(!std::filesystem::exists(FsPath(dir / "gone")));
}

TEST_CASE("a stream keeps every other stream of its file out, whichever way each opens it")
{
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "a.map", "abc");
    const std::string before = ReadWholeFile(path);
    for (const TFileAccess ours : {TFileAccess::Read, TFileAccess::ReadWrite}) {
        for (const TFileAccess theirs : {TFileAccess::Read, TFileAccess::ReadWrite}) {
            CAPTURE(AccessName(ours));
            CAPTURE(AccessName(theirs));
            {
                // The second open comes from this same process, so the exclusion must hold between
                // two streams of one program too. Once held goes at the end of its block, the same
                // open must succeed.
                const TFileStream held(path, ours);
                CHECK(OpenMessage(path, theirs) == OpenFailureText(path, TOpenFailure::HeldOpen));
            }
            CHECK(OpenMessage(path, theirs) == "");
        }
    }
    // None of the opens, read-write ones included, may have cut or altered the file.
    CHECK(Difference(ReadWholeFile(path), before) == "");
}
