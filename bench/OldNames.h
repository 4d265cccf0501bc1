#pragma once

// The old names that the benchmark types into the window.

#include <string_view>

// Old names that match some of the generated Rsc names (about one in 52) and take turns, so
// that every change changes which rows are bold.
inline constexpr std::string_view kTypedNames[] = {"RscA", "Rscb", "RscQ", "Rscz"};
// An old name that matches no generated Rsc name.
inline constexpr std::string_view kMatchesNone = "none such";
