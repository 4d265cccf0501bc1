#pragma once

// Which entries the rename pass writes: those whose text after the file name holds the entry
// separator followed by the old name, trimmed. Plain entries never match. The pass and the
// window's preview of it both ask here, so what the preview shows is what the button does.

#include "platform/FileItems.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TRenameMatch {
public:
    // Matches nothing: for an old name that can't be stored.
    TRenameMatch() = default;
    // The rule for oldName as typed; the pattern is built once, here.
    explicit TRenameMatch(std::string_view oldName);

    // Whether the rename pass would write the file of entry index.
    bool Matches(const TFileItems &items, std::size_t index) const
    {
        return items.IsDecorated(index) && MatchesRscName(items.RscName(index));
    }

    // Whether a decorated entry showing rscName matches: the pattern found in the separator
    // followed by rscName, without that text being built.
    bool MatchesRscName(std::string_view rscName) const;

private:
    std::string pattern_; // the separator, then the old name trimmed; empty: matches nothing
};

struct TMatchCount {
    std::size_t matching = 0;  // entries whose files the rename pass would write
    std::size_t decorated = 0; // entries that show a Rsc name, matching or not
};

// One pass over the entries in memory; reads no file and allocates nothing.
TMatchCount CountMatches(const TFileItems &items, const TRenameMatch &match);

// A count of the matching entries that follows changes of the entries at the cost of the
// changed ones alone: it remembers, one byte per entry, what each entry counted for.
class TMatchTally {
public:
    // Counts every entry anew: for a new match, or entries that are not the ones counted.
    void Recount(const TFileItems &items, const TRenameMatch &match);
    // Entries first to end (exclusive) have changed. Counts them again, or every entry when
    // the entries are not as many as those counted.
    void Update(const TFileItems &items, const TRenameMatch &match, std::size_t first,
                std::size_t end);

    const TMatchCount &Count() const { return count_; }

private:
    void Add(const TFileItems &items, const TRenameMatch &match, std::size_t index);

    std::vector<unsigned char> counted_; // per entry: kDecorated, kMatching
    TMatchCount count_;
};
