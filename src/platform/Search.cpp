#include "Search.h"

#include "Errors.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

bool IsRegularFile(int dirFd, const dirent &entry)
{
    switch (entry.d_type) {
    case DT_REG:
        return true;
    case DT_LNK:
    case DT_UNKNOWN: {
        // stat follows a link, so a link to a regular file counts and a broken one doesn't.
        struct stat status = {};
        return fstatat(dirFd, entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
    }
    default:
        return false;
    }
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
        const auto x = static_cast<unsigned char>(FoldCase(a[i]));
        const auto y = static_cast<unsigned char>(FoldCase(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b; // char_traits<char> compares bytes as unsigned
}

std::vector<std::string> FindFiles(const std::string &directory, std::string_view maskText)
{
    const auto masks = SplitMasks(maskText);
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
        const std::string_view name = entry->d_name;
        if (name.front() == '.')
            continue;
        const bool selected = std::any_of(masks.begin(), masks.end(), [&](std::string_view mask) {
            return MatchesMask(name, mask);
        });
        if (selected && IsRegularFile(dirFd, *entry))
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return FileNameLess(a, b); });
    return names;
}
