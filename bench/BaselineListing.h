#pragma once

// What a floor's listing keeps and in what order, alike on every system: the masks, a plain
// wildcard match of a name's own bytes, and a plain sort in the list's order.

#include <string>
#include <string_view>
#include <vector>

// The masks of maskText, split at ";", empty ones left out.
std::vector<std::string_view> SplitMaskText(std::string_view maskText);

// Whether name matches one of masks, ignoring ASCII case: "*" any run, "?" any one byte.
bool MatchesAnyMask(std::string_view name, const std::vector<std::string_view> &masks);

// A plain std::sort with FileNameLess, then each name once (two masks may find one file).
void SortListed(std::vector<std::string> &names);
