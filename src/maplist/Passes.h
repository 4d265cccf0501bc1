#pragma once

// The two passes over a map list: decoration, which shows each listed file's Rsc name, and
// rename, which stores a new Rsc name into the files whose entries show the old one. Both go
// through the entries in index order and change each in place as they go, so a failure stops
// a pass with the work before it done and nothing at or after it touched.

#include "platform/FileItems.h"

#include <string>

class TPassMonitor;

// How a pass goes through its files. Files on a local disk take a few microseconds each, and
// handing them between threads would cost as much again; files on a file share wait for the
// server at every call. So a pass starts with one file after the other and keeps many in
// flight on worker threads where that goes through more files a second, measured as it goes
// (see OverlapChoice.h), going back and forth as the files change; in either mode it changes
// the entries, tells the monitor and fails in index order. WhenSlow is what the program
// uses; the others are for tests and measurements, which choose them for the whole process.
enum class TFileOverlap { WhenSlow, Always, Never };

void SetFileOverlap(TFileOverlap overlap);
TFileOverlap FileOverlap();

// Chooses overlap for one scope, and the one before again however the scope is left.
class TFileOverlapScope {
public:
    explicit TFileOverlapScope(TFileOverlap overlap)
        : before_(FileOverlap())
    {
        SetFileOverlap(overlap);
    }
    ~TFileOverlapScope() { SetFileOverlap(before_); }
    TFileOverlapScope(const TFileOverlapScope &) = delete;
    TFileOverlapScope &operator=(const TFileOverlapScope &) = delete;

private:
    TFileOverlap before_;
};

// With a monitor, a pass tells it of each file before handling it, and stops there when the
// monitor says so, leaving the entries and files as a failure at that file would (with no
// exception). Without one it runs to the end or the first failure.

// Decorates every entry with the Rsc name read from its file.
void RunDecorationPass(TFileItems &items, TPassMonitor *monitor = nullptr);

// Stores newName into the file of every entry that TRenameMatch(oldName) matches (its text
// after the file name holds " \ " followed by oldName trimmed; plain entries never match),
// and shows newName, as typed, in those entries. A newName that can't be stored is refused
// before any file is written. A file that no longer holds the Rsc name its entry shows is
// not written: the pass stops there with ERscNameChanged.
// The monitor counts the files written, of those that match when the pass begins.
void RunRenamePass(TFileItems &items, const std::string &oldName, const std::string &newName,
                   TPassMonitor *monitor = nullptr);
