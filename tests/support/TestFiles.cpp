/*
 * Builds map files with predictable bytes, reads and writes files whole, and probes what the
 * process and its file system allow. MakeMapFileNamed prepares a field and passes it to
 * MakeMapFile, which lays it over filler and saves the result through WriteWholeFile. File helpers
 * throw std::runtime_error on failure, which MessageOf can turn into text.
 */
#include "TestFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

// Steps by 7 modulo 53, so bytes repeat only after 53 offsets and stay between 'A' and 'u':
// offsets 0, 1 and 8 give 'D', 'K' and 'G'.
char FillerByte(std::size_t offset) { return static_cast<char>('A' + (offset * 7 + 3) % 53); }

std::string MakeMapFile(const std::string &directory, const std::string &name,
                        std::string_view field, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = FillerByte(i);
    // A field that runs past the end is cut: with size 290 only its first two bytes are stored.
    for (std::size_t i = 0; i < field.size() && 288 + i < size; ++i)
        bytes[288 + i] = field[i];
    const std::string path = directory + "/" + name;
    WriteWholeFile(path, bytes);
    return path;
}

std::string MakeMapFileNamed(const std::string &directory, const std::string &name,
                             std::string_view rscName, std::size_t size)
{
    std::string field(rscName);
    field += ".rsc";
    // Appended as a char, because a "\0" literal would count as an empty string and add nothing.
    field += '\0';
    return MakeMapFile(directory, name, field, size);
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("test fixture: cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("test fixture: cannot write " + path);
}

int OpenDescriptorCount()
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        throw std::runtime_error("test fixture: cannot list /proc/self/fd");
    int count = 0;
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1; // the descriptor of the listing itself
}

bool LeasesWorkIn(const std::string &directory)
{
    const std::string path = directory + "/lease-probe";
    WriteWholeFile(path, "x");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A write lease is granted only while nobody else has the file open; WriteWholeFile's stream
    // is already closed here.
    const bool works = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (fd >= 0) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        close(fd);
    }
    unlink(path.c_str());
    return works;
}

std::string MessageOf(const std::function<void()> &work) {
    try {
        work();
    } catch (const std::exception &error) {
        return error.what();
    }
    return {};
}
