#include "MapFileGenerator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kFieldOffset = 288;

[[noreturn]] void Fail(const std::string &what, const std::string &path)
{
    throw std::runtime_error(what + " \"" + path + "\": " + std::strerror(errno));
}

char RandomLetter(std::mt19937 &random)
{
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(random)];
}

// A name such as "kQzeWr_004711.MaP": random mixed-case letters so that sorting without
// regard to case has real work, the index so that names are unique, and an extension of
// either mask in one of several spellings.
std::string FileName(std::mt19937 &random, std::size_t index)
{
    constexpr std::array<std::string_view, 6> extensions = {".map", ".MAP", ".Map",
                                                            ".sit", ".SIT", ".sIt"};
    std::string name;
    const auto letters = std::uniform_int_distribution<int>(4, 12)(random);
    for (int i = 0; i < letters; ++i)
        name += RandomLetter(random);
    name += '_';
    const std::string digits = std::to_string(index);
    name.append(6 - std::min<std::size_t>(6, digits.size()), '0');
    name += digits;
    name += extensions[std::uniform_int_distribution<std::size_t>(0, extensions.size() - 1)(
        random)];
    return name;
}

std::string RscName(std::mt19937 &random)
{
    std::string name(kCommonRscPrefix);
    const auto length = std::uniform_int_distribution<std::size_t>(10, 30)(random);
    while (name.size() < length)
        name += RandomLetter(random);
    return name;
}

} // namespace

void CreateMapFiles(const std::string &directory, std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::array<char, kMapFileSize> content;
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('A' + i % 26);

    std::string path;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string rsc = RscName(random);
        std::fill(content.begin() + kFieldOffset, content.begin() + kFieldOffset + 127, 'x');
        std::memcpy(content.data() + kFieldOffset, rsc.data(), rsc.size());
        std::memcpy(content.data() + kFieldOffset + rsc.size(), ".rsc", 5); // with its zero

        path = directory + "/" + FileName(random, index);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail("Cannot create", path);
        if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            Fail("Cannot write", path);
        if (::close(fd) != 0)
            Fail("Cannot close", path);
    }
}

std::string MakeDirectory(const std::string &parent, const std::string &tag)
{
    const std::string path = parent + "/" + tag;
    if (::mkdir(path.c_str(), 0755) != 0)
        Fail("Cannot create directory", path);
    return path;
}

std::string MakeScratchDirectory()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp) ? tmp : "/tmp";
    pattern += "/maprsc-bench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        Fail("Cannot create directory", pattern);
    return pattern;
}

void RemoveTree(const std::string &directory)
{
    DIR *dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    // Names first, removal after: a directory changing under readdir may skip entries.
    std::vector<std::pair<std::string, bool>> children;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            children.emplace_back(name, entry->d_type == DT_DIR);
    }
    ::closedir(dir);
    for (const auto &[name, isDirectory] : children) {
        const std::string path = directory + "/" + name;
        if (isDirectory)
            RemoveTree(path);
        else
            ::unlink(path.c_str());
    }
    ::rmdir(directory.c_str());
}
