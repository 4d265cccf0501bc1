#pragma once

// How paths are spelled on POSIX.

// Between a directory and a name in a path.
inline constexpr char kDirectorySeparator = '/';
