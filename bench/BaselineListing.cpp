/*
 * Turns mask text into a filter for file names and puts the found names in list order. The pieces
 * that SplitMaskText cuts go to MatchesAnyMask, which tries Glob on one after another until one
 * fits; SortListed then orders the names. The pieces are views into the mask text, so that text
 * must outlive them.
 */
#include "BaselineListing.h"

#include "platform/FileNames.h"

#include <algorithm>

namespace {

unsigned char Lower(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

bool Glob(std::string_view name, std::string_view mask)
{
    // starM and starN hold the latest star and where its run ends. On a mismatch the run grows by
    // one byte: "a.map" under "*.map" fails at "a", then goes on from ".".
    std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

} // namespace

std::vector<std::string_view> SplitMaskText(std::string_view maskText)
{
    std::vector<std::string_view> masks;
    for (std::size_t begin = 0; begin <= maskText.size();) {
        const std::size_t end = std::min(maskText.find(';', begin), maskText.size());
        if (end > begin)
            masks.push_back(maskText.substr(begin, end - begin));
        // At the last mask end is the text's size, so begin passes it and the loop ends.
        begin = end + 1;
    }
    return masks;
}

bool MatchesAnyMask(std::string_view name, const std::vector<std::string_view> &masks)
{
    return std::any_of(masks.begin(), masks.end(),
                       [&](std::string_view mask) { return Glob(name, mask); });
}

void SortListed(std::vector<std::string> &names)
{
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return FileNameLess(a, b); });
    // std::unique drops only neighbours that are equal, so the sort must come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
}
