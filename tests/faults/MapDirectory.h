#pragma once

// A directory of map files whose every byte is remembered, so a test can tell exactly which
// files a pass changed and how.

#include "TestFiles.h"

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The bytes of every regular file directly in directory, by file name.
std::map<std::string, std::string> SnapshotFiles(const std::string &directory);

// bytes as they read once newName (already trimmed), ".rsc" and a zero byte are stored at the
// field's offset; a shorter file grows to end just after the zero byte.
std::string WithStoredName(std::string bytes, std::string_view newName);

// Where a file stands after a pass that stores newName: untouched, or its field rewritten
// whole and nothing else changed. Anything else is a half-written or damaged file.
enum class TFileState { Old, New, Damaged };
TFileState StateOf(std::string_view now, const std::string &before, std::string_view newName);

// "Cannot open file "<path>". <system text for error>", and the like for reads and writes.
std::string OpenFailure(const std::string &path, int error);
std::string ReadFailure(const std::string &path, int error);
std::string WriteFailure(const std::string &path, int error);
// The write failure of a rename, which then tries to put the field back: putBack says
// whether that worked.
std::string RenameWriteFailure(const std::string &path, int error, bool putBack);

// Removes every entry directly in directory (files, links, FIFOs, empty directories) by its
// raw name: QTemporaryDir can't remove names that are not valid in the file system's encoding.
void RemoveEntries(const std::string &directory);

// A QTemporaryDir template on a RAM-backed file system when there is one (prefix names the
// test), else empty for the default place: the process tests make and read back thousands of
// files a round.
QString FastTemporaryTemplate(const char *prefix);
