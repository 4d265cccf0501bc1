/*
 * Decides which entries a rename applies to, and counts them. MatchesRscName holds the rule;
 * CountMatches applies it to every entry once, while TMatchTally keeps flags per entry so that
 * Update can subtract what an entry counted for before Add counts it again. Update needs the match
 * that the last Recount used, since the flags of untouched entries come from it.
 */
#include "RenameMatch.h"

#include "mapfile/RscField.h"

TRenameMatch::TRenameMatch(std::string_view oldName)
    : pattern_(kEntrySeparator)
{
    pattern_ += Trim(oldName);
}

bool TRenameMatch::MatchesRscName(std::string_view rscName) const
{
    const std::string_view pattern = pattern_;
    // Without this, an empty pattern would be found in every name.
    if (pattern.empty())
        return false;
    const std::string_view separator = kEntrySeparator;
    // A match that begins inside the separator runs on into the Rsc name (with Rsc name
    // "\ abc", the pattern " \ abc" begins at the separator's last blank).
    for (std::size_t start = 0; start < separator.size(); ++start) {
        const std::string_view head = separator.substr(start);
        // The first test also ensures that the pattern is at least as long as head, so substr
        // can't throw. At start 0 this is the plain case: the Rsc name begins with the old name.
        if (pattern.starts_with(head) && rscName.starts_with(pattern.substr(head.size())))
            return true;
    }
    return rscName.find(pattern) != std::string_view::npos;
}

namespace {

constexpr unsigned char kDecorated = 1;
constexpr unsigned char kMatching = 2;

} // namespace

TMatchCount CountMatches(const TFileItems &items, const TRenameMatch &match)
{
    TMatchCount count;
    const std::size_t entries = items.Count();
    for (std::size_t i = 0; i < entries; ++i) {
        if (!items.IsDecorated(i))
            continue;
        ++count.decorated;
        if (match.MatchesRscName(items.RscName(i)))
            ++count.matching;
    }
    return count;
}

void TMatchTally::Recount(const TFileItems &items, const TRenameMatch &match)
{
    counted_.assign(items.Count(), 0);
    count_ = {};
    for (std::size_t i = 0; i < counted_.size(); ++i)
        Add(items, match, i);
}

void TMatchTally::Update(const TFileItems &items, const TRenameMatch &match, std::size_t first,
                         std::size_t end)
{
    if (counted_.size() != items.Count() || end > counted_.size()) {
        Recount(items, match);
        return;
    }
    for (std::size_t i = first; i < end; ++i) {
        // Subtracted by the stored flags, as the items already hold the changed entry. One stored
        // as 3 that no longer matches takes 1 off both counts, and Add gives 1 back to decorated.
        if (counted_[i] & kDecorated)
            --count_.decorated;
        if (counted_[i] & kMatching)
            --count_.matching;
        Add(items, match, i);
    }
}

void TMatchTally::Add(const TFileItems &items, const TRenameMatch &match, std::size_t index)
{
    unsigned char counted = 0;
    if (items.IsDecorated(index)) {
        counted = kDecorated;
        ++count_.decorated;
        if (match.MatchesRscName(items.RscName(index))) {
            counted |= kMatching;
            ++count_.matching;
        }
    }
    counted_[index] = counted;
}
