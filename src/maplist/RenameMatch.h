#pragma once

// Which entries the rename pass writes: those whose text after the file name holds the entry
// separator followed by the old name, trimmed. Plain entries never match. The pass and the
// window's preview of it both ask here, so what the preview shows is what the button does.

#include "platform/FileItems.h"

#include <cstddef>
#include <string>
#include <string_view>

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
