#pragma once

// Matching and ordering file names: the wildcard masks that select a file list's entries and
// the order that the list keeps, the same on every system.

#include <string>
#include <string_view>
#include <vector>

// True when name matches the wildcard mask ("*" any run, "?" any one byte), ignoring the
// case of ASCII letters.
bool MatchesMask(std::string_view name, std::string_view mask);

// The masks of maskText ("*.map;*.sit"), split at ";", empty ones left out.
std::vector<std::string_view> SplitMasks(std::string_view maskText);

// The order that FindFiles sorts by, without regard to case for every letter: names compare
// by the bytes of their folded forms, in which each well-formed UTF-8 sequence is replaced by
// the UTF-8 of its code point's simple Unicode case folding and every other byte is kept as it
// is; names whose folded forms are equal compare by their own bytes. A strict total order.
bool FileNameLess(std::string_view a, std::string_view b);

// Sorts names by FileNameLess.
void SortFileNames(std::vector<std::string> &names);
