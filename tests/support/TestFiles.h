#pragma once

// Fixtures for tests that work on real files: map files with known bytes, and reading them
// back whole.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// A byte for every offset that differs from its neighbours, so that a changed byte anywhere
// shows up when a file is compared with what it was.
char FillerByte(std::size_t offset);

// Writes a file of size bytes: filler bytes, with field copied in at offset 288 (as far as the
// file reaches). Gives the file's path.
std::string MakeMapFile(const std::string &directory, const std::string &name,
                        std::string_view field, std::size_t size = 1024);

// A map file whose field holds rscName, ".rsc" and a zero byte.
std::string MakeMapFileNamed(const std::string &directory, const std::string &name,
                             std::string_view rscName, std::size_t size = 1024);

std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, std::string_view bytes);

// How many descriptors this process has open.
int OpenDescriptorCount();

// Whether the file system under directory grants write leases to us. Without them a file that
// another process merely has open can't be seen, and the lock fallback applies.
bool LeasesWorkIn(const std::string &directory);

// The message of the exception that work raises, or "" when it raises none.
std::string MessageOf(const std::function<void()> &work);
