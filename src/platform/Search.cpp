#include "Search.h"

#include "Errors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr unsigned char kCyrillicLead = 0xD0; // U+0400..U+043F; capitals are all in this block
constexpr unsigned char kCyrillicLowLead = 0xD1; // U+0440..U+047F

bool IsCyrillicCapitalTail(unsigned char c) { return c >= 0x80 && c <= 0xAF; }

// Byte i of name as it would read with its letters in lower case. Map files are mostly named
// in Russian, so besides ASCII the Cyrillic capitals (U+0400..U+042F, two bytes in UTF-8) fold
// too. Their small letters are two bytes as well, so folding keeps every byte at its place and
// the order stays a plain byte comparison of the folded names.
unsigned char FoldedNameByte(std::string_view name, std::size_t i)
{
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == kCyrillicLead && i + 1 < name.size()) {
        const auto tail = static_cast<unsigned char>(name[i + 1]);
        if (IsCyrillicCapitalTail(tail))
            return (tail >= 0x90 && tail <= 0x9F) ? kCyrillicLead : kCyrillicLowLead;
    }
    // A tail byte never looks like a lead byte, so the byte before tells what this one is.
    if (IsCyrillicCapitalTail(c) && i > 0 && static_cast<unsigned char>(name[i - 1]) == kCyrillicLead) {
        if (c <= 0x8F)
            return static_cast<unsigned char>(c + 0x10); // U+0400..U+040F to U+0450..U+045F
        if (c <= 0x9F)
            return static_cast<unsigned char>(c + 0x20); // U+0410..U+041F to U+0430..U+043F
        return static_cast<unsigned char>(c - 0x20);     // U+0420..U+042F to U+0440..U+044F
    }
    return static_cast<unsigned char>(FoldCase(static_cast<char>(c)));
}

std::vector<std::string_view> SplitMasks(std::string_view maskText)
{
    std::vector<std::string_view> masks;
    while (!maskText.empty()) {
        const auto end = maskText.find(';');
        const auto mask = maskText.substr(0, end);
        if (!mask.empty())
            masks.push_back(mask);
        if (end == std::string_view::npos)
            break;
        maskText.remove_prefix(end + 1);
    }
    return masks;
}

// Whether entry is of the type that mode bits have under wantedType (S_IFREG, S_IFDIR).
// stat follows a link, so a link counts as what it leads to and a broken one as nothing.
bool IsOfType(int dirFd, const dirent &entry, unsigned char wantedDirentType, mode_t wantedType)
{
    if (entry.d_type == wantedDirentType)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat status = {};
    return fstatat(dirFd, entry.d_name, &status, 0) == 0 && (status.st_mode & S_IFMT) == wantedType;
}

// The first eight folded bytes of name as one number that orders as FileNameLess orders
// them. A shorter name is padded with zero bytes, which no name holds and no byte folds to,
// so it sorts before the longer names that it begins, as FileNameLess has it.
std::uint64_t SortKey(std::string_view name)
{
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < sizeof key; ++i)
        key = (key << 8) | (i < name.size() ? FoldedNameByte(name, i) : 0u);
    return key;
}

// Sorts by FileNameLess. Most comparisons of a large directory are settled by the keys,
// which sit side by side in one array, instead of by folding bytes of names scattered over
// the heap; that makes the sort several times faster.
void SortNames(std::vector<std::string> &names)
{
    struct Keyed {
        std::uint64_t key;
        std::size_t index;
    };
    std::vector<Keyed> order;
    order.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        order.push_back({SortKey(names[i]), i});
    std::sort(order.begin(), order.end(), [&](const Keyed &a, const Keyed &b) {
        if (a.key != b.key)
            return a.key < b.key;
        return FileNameLess(names[a.index], names[b.index]);
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Keyed &keyed : order)
        sorted.push_back(std::move(names[keyed.index]));
    names = std::move(sorted);
}

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

} // namespace

bool MatchesMask(std::string_view name, std::string_view mask)
{
    // Greedy matching with one backtrack point: linear for masks with a single "*".
    std::size_t n = 0, m = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || FoldCase(mask[m]) == FoldCase(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool FileNameLess(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = FoldedNameByte(a, i);
        const unsigned char y = FoldedNameByte(b, i);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b; // char_traits<char> compares bytes as unsigned
}

namespace {

// The names in directory that keep(dirFd, entry) accepts, hidden ones left out, sorted.
template <typename Keep>
std::vector<std::string> ListDirectory(const std::string &directory, Keep keep)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
    if (!dir)
        throw EDirectoryError(directory, errno);
    const int dirFd = dirfd(dir.get());

    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw EDirectoryError(directory, errno);
            break;
        }
        if (entry->d_name[0] != '.' && keep(dirFd, *entry))
            names.emplace_back(entry->d_name);
    }
    SortNames(names);
    return names;
}

} // namespace

std::vector<std::string> FindFiles(const std::string &directory, std::string_view maskText)
{
    const auto masks = SplitMasks(maskText);
    return ListDirectory(directory, [&](int dirFd, const dirent &entry) {
        const std::string_view name = entry.d_name;
        // The masks first: they are cheap, and most entries of a sheet directory pass them
        // without needing a stat.
        return std::any_of(masks.begin(), masks.end(),
                           [&](std::string_view mask) { return MatchesMask(name, mask); }) &&
               IsOfType(dirFd, entry, DT_REG, S_IFREG);
    });
}

std::vector<std::string> FindSubdirectories(const std::string &directory)
{
    return ListDirectory(directory, [](int dirFd, const dirent &entry) {
        return IsOfType(dirFd, entry, DT_DIR, S_IFDIR);
    });
}

std::string WorkingDirectory()
{
    std::string path(PATH_MAX, '\0');
    while (getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE)
            throw EDirectoryError(".", errno);
        path.resize(path.size() * 2);
    }
    path.resize(path.find('\0'));
    return path;
}
