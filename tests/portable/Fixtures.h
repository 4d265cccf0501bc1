#pragma once

// Fixtures for the tests that build on every system: a temporary directory of real files,
// map files with known bytes, and reading them back. Paths are UTF-8 byte strings, as the
// program holds them; the fixtures reach the files through std::filesystem, independently of
// the file services under test.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The system's path for a UTF-8 path.
std::filesystem::path FsPath(const std::string &path);

// directory, the system's separator, name.
std::string PathIn(const std::string &directory, std::string_view name);

// A new, empty directory under the system's temporary directory, removed with everything in
// it when the object goes (read-only files and directories included).
class TTempDirectory {
public:
    TTempDirectory();
    ~TTempDirectory();
    TTempDirectory(const TTempDirectory &) = delete;
    TTempDirectory &operator=(const TTempDirectory &) = delete;

    const std::string &Path() const { return path_; }
    std::string operator/(std::string_view name) const { return PathIn(path_, name); }

private:
    std::string path_;
};

// A byte for every offset that differs from its neighbours, so that a changed byte anywhere
// shows when a file is compared with what it was.
char FillerByte(std::size_t offset);

// Filler bytes of size bytes with field copied in at offset 288, as far as they reach.
std::string MapBytes(std::string_view field, std::size_t size = 1024);

// A map file of MapBytes(field, size) at path. Gives the path.
std::string MakeMap(const std::string &path, std::string_view field, std::size_t size = 1024);

// A map file whose field holds rscName, ".rsc" and a zero byte.
std::string MakeNamedMap(const std::string &path, std::string_view rscName,
                         std::size_t size = 1024);

// bytes with rscName, ".rsc" and a zero byte stored at offset 288, the file grown to hold them.
std::string WithStoredName(std::string bytes, std::string_view rscName);

// Where two files' bytes part, as a readable line; "" when they are the same.
std::string Difference(const std::string &actual, const std::string &expected);

std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, std::string_view bytes);
void MakeDirectory(const std::string &path);
void SetReadOnly(const std::string &path, bool readOnly);
// Whether read-only files are refused for writing here. Not so only under a Wine whose server
// runs as root with its file-permission capabilities (the launcher says so).
bool ReadOnlyHolds();

// The message of the exception that work raises, or "" when it raises none.
template <typename Work>
std::string MessageOf(Work &&work)
{
    try {
        work();
    } catch (const std::exception &error) {
        return error.what();
    }
    return {};
}

// Ends the test program with the return code that CTest counts as skipped, once every test
// case has run, unless one failed. reason is printed at once.
void SkipRun(const std::string &reason);
