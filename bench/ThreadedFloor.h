#pragma once

// The decoration floor's calls from many plain threads at once: what a reader that keeps
// many files in flight, with nothing of ours, gets from the same files.

#include <cstddef>
#include <string>
#include <vector>

// The names dealt out in turn to threads slices, so that neighbouring files are read at once.
std::vector<std::vector<std::string>> DealNames(const std::vector<std::string> &names,
                                                std::size_t threads);

// Reads every slice with BaselineRead, each on a thread of its own; gives their checksum,
// or raises the first failure once all have ended.
std::size_t ReadThreaded(const std::string &directory,
                         const std::vector<std::vector<std::string>> &slices);
