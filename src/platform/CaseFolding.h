#pragma once

// Simple case folding of Unicode code points: each letter to the one form that all its cases
// share (mostly its small letter), one code point to one. The tables are in CaseFolding.cpp,
// which scripts/case_folding_table.py generates from the Unicode Character Database.

#include <cstdint>

namespace case_folding {

// For each page of 256 code points, the row of kDeltas that folds it; row 0 folds nothing.
extern const std::uint8_t kPageOf[0x110000 / 256];
// What each code point of a page adds to itself to be folded.
extern const std::int32_t kDeltas[][256];

} // namespace case_folding

// The folded form of code point c, in constant time; c itself when it has none or is beyond
// U+10FFFF.
inline char32_t FoldCodePoint(char32_t c)
{
    if (c >= 0x110000)
        return c;
    const std::int32_t delta = case_folding::kDeltas[case_folding::kPageOf[c >> 8]][c & 0xFF];
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + delta);
}
