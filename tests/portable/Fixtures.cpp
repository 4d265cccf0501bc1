/*
 * Makes the files and directories that tests work on, and reads and compares their bytes. A map is
 * built in layers: MapBytes lays a field over filler, MakeMap writes the result, and MakeNamedMap
 * first forms the field from a name. Reading and writing go through FsPath and throw when they
 * fail, so a broken fixture isn't taken for a result. What lasts between calls is the count that
 * keeps directory names apart and the flag that SkipRun sets for RunWasSkipped.
 */
#include "Fixtures.h"

#include "platform/FileItems.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

std::filesystem::path FsPath(const std::string &path)
{
    // The char8_t string tells the path that its bytes are UTF-8. Plain char would be read in the
    // system's narrow encoding, which on Windows need not be UTF-8.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string PathIn(const std::string &directory, std::string_view name)
{
    std::string path;
    JoinPath(path, directory, name);
    return path;
}

namespace {

std::string Utf8(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

TTempDirectory::TTempDirectory()
{
    // Shared by all objects, so two directories made by one process differ in name even if their
    // clock seeds agree.
    static std::atomic<unsigned> count{0};
    std::mt19937_64 random(static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("maprsc-test-" + std::to_string(random() % 1000000000u) + "-" +
                    std::to_string(count++));
        // False means that a directory of this name exists already, and another name is tried;
        // other failures throw.
        if (std::filesystem::create_directory(candidate)) {
            // The path as the program would hold it: the system's separators, no trailing one.
            path_ = Utf8(candidate.lexically_normal());
            return;
        }
    }
    throw std::runtime_error("test fixture: cannot make a temporary directory");
}

TTempDirectory::~TTempDirectory()
{
    std::error_code ignored;
    const std::filesystem::path root = FsPath(path_);
    // Write permission is given back first, since a read-only file on Windows, or an entry of a
    // read-only directory on POSIX, can't be removed. The error_code overloads keep the destructor
    // from throwing; a failed step turns the iterator into the end one and so ends the loop.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root, ignored);
}

// Offset 0 gives 'D' (3) and offset 1 gives 'K' (10). Neighbours are 7 apart modulo 53, so they
// differ, and the values run from 'A' to 'u', so filler is never a zero byte.
char FillerByte(std::size_t offset) { return static_cast<char>('A' + (offset * 7 + 3) % 53); }

std::string MapBytes(std::string_view field, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = FillerByte(i);
    // The field is cut at the end of the file: a size of 300 keeps its first 12 bytes, and a size
    // of 288 or less keeps none.
    for (std::size_t i = 0; i < field.size() && 288 + i < size; ++i)
        bytes[288 + i] = field[i];
    return bytes;
}

std::string MakeMap(const std::string &path, std::string_view field, std::size_t size)
{
    WriteWholeFile(path, MapBytes(field, size));
    return path;
}

std::string MakeNamedMap(const std::string &path, std::string_view rscName, std::size_t size)
{
    std::string field(rscName);
    field += ".rsc";
    // The zero byte counts in the string's length, so it reaches the file: "abc" fills the 8 bytes
    // from 288 to 295.
    field += '\0';
    return MakeMap(path, field, size);
}

std::string WithStoredName(std::string bytes, std::string_view rscName)
{
    std::string stored(rscName);
    stored += ".rsc";
    stored += '\0';
    // Grows a short file but never cuts a long one: storing "abc" needs 296 bytes, so 290 become
    // 296 and 1024 stay. Bytes after the new zero byte keep their old values, even the rest of a
    // longer name.
    if (bytes.size() < 288 + stored.size())
        bytes.resize(288 + stored.size(), '\0');
    bytes.replace(288, stored.size(), stored);
    return bytes;
}

std::string Difference(const std::string &actual, const std::string &expected)
{
    // Given both ends, mismatch stops at the shorter text. "ab" against "abc" parts at offset 2,
    // with "end of file" where 99 was expected.
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end())
        return {};
    const auto byte = [](auto at, auto end) {
        // Through unsigned char, so that a byte of 0xFF reads 255 and not -1.
        return at == end ? std::string("end of file")
                         : std::to_string(static_cast<unsigned char>(*at));
    };
    return "at offset " + std::to_string(a - actual.begin()) + ": " + byte(a, actual.end()) +
           " where " + byte(e, expected.end()) + " was expected (sizes " +
           std::to_string(actual.size()) + " and " + std::to_string(expected.size()) + ")";
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("test fixture: cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string &path, std::string_view bytes)
{
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check because closing writes out what is still buffered; a failure there
    // would go unnoticed in the destructor.
    out.close();
    if (!out)
        throw std::runtime_error("test fixture: cannot write " + path);
}

void MakeDirectory(const std::string &path) { std::filesystem::create_directory(FsPath(path)); }

bool ReadOnlyHolds() { return std::getenv("MAPRSC_WINE_READ_ONLY_UNHELD") == nullptr; }

void SetReadOnly(const std::string &path, bool readOnly)
{
    using std::filesystem::perms;
    // Removes or adds just the three write bits and leaves the other permissions as they are.
    std::filesystem::permissions(FsPath(path),
                                 perms::owner_write | perms::group_write | perms::others_write,
                                 readOnly ? std::filesystem::perm_options::remove
                                          : std::filesystem::perm_options::add);
}

namespace {
bool skipped = false;
} // namespace

// Returns to its caller and doesn't end the test case, so a caller that can't go on must return by
// itself.
void SkipRun(const std::string &reason)
{
    std::cout << "SKIPPED: " << reason << std::endl;
    skipped = true;
}

bool RunWasSkipped() { return skipped; }
