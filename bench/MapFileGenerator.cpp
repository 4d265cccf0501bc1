/*
 * Writes directories of map files from a seeded random generator and wraps the few directory
 * operations that the benchmark needs. Callers pass UTF-8 strings; PathOf and Utf8Of convert at
 * the border to std::filesystem. CreateMapFiles expects its directory to exist, so MakeDirectory
 * or MakeScratchDirectory has to come first. Making and entering directories raises on failure,
 * while EnterParentOf and RemoveTree pass over filesystem errors, which suits clean-up.
 */
#include "MapFileGenerator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFieldOffset = 288;

// Paths inside the program are UTF-8; std::filesystem speaks the system's own encoding.
fs::path PathOf(const std::string &utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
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
    // Pads to six digits: 4711 has four, so two zeros go before it. An index of six digits or more
    // gets none, as the min keeps the subtraction from wrapping.
    name.append(6 - std::min<std::size_t>(6, digits.size()), '0');
    name += digits;
    name += extensions[std::uniform_int_distribution<std::size_t>(0, extensions.size() - 1)(
        random)];
    return name;
}

std::string RscName(std::mt19937 &random)
{
    std::string name(kCommonRscPrefix);
    // The length counts the prefix too: a draw of 10 gives "Rsc" and seven letters. With at most
    // 30 bytes the name and its ending fit well inside the 127-byte field.
    const auto length = std::uniform_int_distribution<std::size_t>(10, 30)(random);
    while (name.size() < length)
        name += RandomLetter(random);
    return name;
}

} // namespace

void CreateMapFiles(const std::string &directory, std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    // One buffer serves every file. Its letters are laid down once, and only the field at
    // kFieldOffset changes from file to file.
    std::array<char, kMapFileSize> content;
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('A' + i % 26);

    const fs::path parent = PathOf(directory);
    for (std::size_t index = 0; index < count; ++index) {
        const std::string rsc = RscName(random);
        // The refill wipes the name of the file before, which may have been longer. Bytes after
        // the new name's zero are thus "x" in every file.
        std::fill(content.begin() + kFieldOffset, content.begin() + kFieldOffset + 127, 'x');
        std::memcpy(content.data() + kFieldOffset, rsc.data(), rsc.size());
        std::memcpy(content.data() + kFieldOffset + rsc.size(), ".rsc", 5); // with its zero

        const fs::path path = parent / FileName(random, index);
        std::ofstream file(path, std::ios::binary);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes the stream, so the test after it also catches a write that failed late,
        // such as on a full disk.
        file.close();
        if (!file)
            throw std::runtime_error("Cannot write \"" + Utf8Of(path) + "\"");
    }
}

std::string JoinDirectory(const std::string &directory, const std::string &name)
{
    return Utf8Of(PathOf(directory) / PathOf(name));
}

void MakeDirectory(const std::string &path)
{
    // create_directory gives false when the directory is already there and raises by itself on
    // other errors, so the message can name that one cause.
    if (!fs::create_directory(PathOf(path)))
        throw std::runtime_error("Cannot create directory \"" + path + "\": it exists");
}

std::string MakeScratchDirectory(const std::string &parent)
{
    const fs::path under = parent.empty() ? fs::temp_directory_path() : PathOf(parent);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "maprsc-bench-";
        for (int i = 0; i < 6; ++i)
            name += RandomLetter(random);
        const fs::path path = under / name;
        // Creating is also the test for a free name: false means that the name is taken, and
        // another is drawn, up to 100 times.
        if (fs::create_directory(path))
            return Utf8Of(path);
    }
    throw std::runtime_error("Cannot make a directory of its own under \"" + Utf8Of(under) + "\"");
}

void EnterDirectory(const std::string &directory) { fs::current_path(PathOf(directory)); }

void EnterParentOf(const std::string &directory)
{
    std::error_code ignored;
    fs::current_path(PathOf(directory).parent_path(), ignored);
}

void RemoveTree(const std::string &directory)
{
    std::error_code ignored;
    fs::remove_all(PathOf(directory), ignored);
}
