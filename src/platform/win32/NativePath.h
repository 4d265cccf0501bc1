#pragma once

// How paths are spelled on Windows.

// Between a directory and a name in a path.
inline constexpr char kDirectorySeparator = '\\';
