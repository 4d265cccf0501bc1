#pragma once

// The two passes over a map list: decoration, which shows each listed file's Rsc name, and
// rename, which stores a new Rsc name into the files whose entries show the old one. Both go
// through the entries in index order and change each in place as they go, so a failure stops
// a pass with the work before it done and nothing at or after it touched.

#include "platform/FileItems.h"

#include <string>

class TPassMonitor;
class TRenameHistory;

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
// With a history, the pass keeps there what it replaces in each file it writes, so that it
// can be taken back, and a file that an earlier pass of the history left part-written (a
// write that failed) counts as holding its entry's Rsc name, so that this pass finishes it.
// The monitor's note then says that Ctrl+Z takes the pass back.
// With files in flight, files after the one where the pass stops may have been written
// already: each is put back, as RunUndoPass would, before the pass returns or its failure
// leaves it, and the note counts them and names the first; one that can't be put back keeps
// what it holds, as its entry then shows, is noted in the history as written, and is named.
void RunRenamePass(TFileItems &items, const std::string &oldName, const std::string &newName,
                   TPassMonitor *monitor = nullptr, TRenameHistory *history = nullptr);

// What the monitor's note of a rename kept in a history says.
extern const char *const kTakeBackNote;

// Takes back the newest rename pass of history in items' directory that has files still to
// take back: each of them, in the order written, that still holds what the pass wrote (or
// what a write of it that failed part-way left) gets the bytes back that the pass replaced,
// and the file its length, and its entry shows what it showed before. A file changed since,
// or no longer listed, is left as it is; the monitor's note counts them and names the first.
// A file that can't be opened stops the pass there, with the files before it taken back, as
// in the other passes; taking back again goes on from there. Gives false, doing nothing,
// when there is nothing to take back.
bool RunUndoPass(TFileItems &items, TRenameHistory &history, TPassMonitor *monitor = nullptr);

// Does again the rename pass of history in items' directory taken back last, in part or
// whole: each file taken back that still holds what it was given back gets the pass's new
// name again, and its entry shows it, as does the file where doing it again last stopped at
// a write that failed part-way; otherwise as RunUndoPass. Gives false, doing nothing,
// when there is nothing to do again.
bool RunRedoPass(TFileItems &items, TRenameHistory &history, TPassMonitor *monitor = nullptr);
