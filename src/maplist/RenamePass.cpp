#include "Passes.h"

#include "OverlapChoice.h"
#include "PassMonitor.h"
#include "PassStretches.h"
#include "RenameHistory.h"
#include "RenameMatch.h"
#include "mapfile/RscField.h"
#include "platform/Files.h"
#include "platform/ReadAhead.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

// Rename holds each file checked ahead of its write until the files before it are written,
// one at a time; a few ahead keep the writes busy.
constexpr std::size_t kRenameSlots = 8;
// A file checked ahead is let go when its turn to be written hasn't come within this, and is
// done again when it comes: another process that wants the file is never kept waiting long.
constexpr std::chrono::milliseconds kLongestHold{20};

// The file that the rename of entry index may write: the one whose Rsc name was listed.
const TFileIdentity *ListedFile(const TFileItems &items, std::size_t index)
{
    const TFileIdentity &identity = items.Identity(index);
    return identity.Known() ? &identity : nullptr;
}

// What a rename pass keeps in the history, if it has one, of the files it writes. A file is
// noted before its write begins and counts as written once the write has ended well, so that
// a write that fails part-way is known as ours the next time.
class TRecording {
public:
    TRecording(TRenameHistory *history, const TFileItems &items, const std::string &newName,
               std::size_t matching, TPassMonitor *monitor)
        : history_(history)
        , items_(items)
        , newName_(newName)
        , matching_(matching)
        , monitor_(monitor)
    {
        if (history_)
            unfinished_ = history_->UnfinishedIn(items.Directory());
    }

    // An earlier write of ours to entry's file that may have stopped part-way.
    std::optional<TFieldChange> Unfinished(std::size_t entry) const
    {
        return unfinished_.Find(items_.FileName(entry));
    }

    void Note(std::size_t entry, const TFieldChange &change, std::string_view heldName)
    {
        if (!history_)
            return;
        if (!pass_) {
            pass_ = &history_->Begin(items_.Directory(), newName_, matching_);
            if (monitor_)
                monitor_->SetNote({kTakeBackNote, {}, {}});
        }
        file_ = pass_->Add(items_.FileName(entry), change, items_.RscName(entry), heldName);
    }
    void Drop()
    {
        if (pass_)
            pass_->DropLast();
    }
    void Written()
    {
        if (pass_)
            pass_->SetState(file_, TRenamePass::TState::Written);
    }

private:
    TRenameHistory *history_;
    const TFileItems &items_;
    const std::string &newName_;
    std::size_t matching_;
    TPassMonitor *monitor_;
    TRenameHistory::TUnfinished unfinished_;
    TRenamePass *pass_ = nullptr;
    std::size_t file_ = 0;
};

// Renames the file of entry at path in the pass's own thread.
void RenameFile(const TFileItems &items, std::size_t entry, const std::string &path,
                const std::string &newName, TRecording &recording)
{
    const std::optional<TFieldChange> unfinished = recording.Unfinished(entry);
    TRscNameReplacement replacement(path, items.RscName(entry), newName, ListedFile(items, entry),
                                    unfinished ? &*unfinished : nullptr);
    recording.Note(entry, replacement.Change(), replacement.HeldName());
    replacement.Write();
    recording.Written();
}

// Renames from next on, one file after the other, until the end or until the choice goes
// for files in flight.
TStretch RenameInTurn(TFileItems &items, const TRenameMatch &match, const std::string &newName,
                      std::size_t &next, std::size_t &written, TPassMonitor *monitor,
                      TOverlapChoice &choice, TRecording &recording)
{
    std::string path;
    for (; next < items.Count(); ++next) {
        if (!match.Matches(items, next))
            continue;
        if (monitor && !monitor->BeforeFile(next, written))
            return TStretch::Stopped;
        JoinPath(path, items.Directory(), items.FileName(next));
        RenameFile(items, next, path, newName, recording);
        items.Decorate(next, newName);
        ++written;
        if (choice.FileDone()) {
            ++next;
            break;
        }
    }
    return TStretch::Done;
}

struct TRenameSlot {
    std::size_t entry = 0;
    std::string path;
    std::string listedName;
    TFileIdentity listedFile;
    std::optional<TFieldChange> unfinished;
    // What the worker found, for the history: the field's bytes that the write replaces and
    // writes, the file's length, the Rsc name it held.
    std::array<char, kRscFieldLength> before;
    std::array<char, kRscFieldLength> after;
    TFieldChange change;
    std::string heldName;
    bool written = false;
};

const TFileIdentity *ListedFile(const TRenameSlot &slot)
{
    return slot.listedFile.Known() ? &slot.listedFile : nullptr;
}

// A worker opens and checks the file, then holds it until the pass says it's its turn.
class TReplaceNames final : public TReadAhead::TWork {
public:
    TReplaceNames(std::vector<TRenameSlot> &slots, const std::string &newName)
        : slots_(slots)
        , newName_(newName) {}
    // Before any slot is handed.
    void Attach(TReadAhead &engine) { engine_ = &engine; }

    void Run(std::size_t slot) override
    {
        TRenameSlot &renamed = slots_[slot];
        renamed.written = false;
        TRscNameReplacement replacement(renamed.path, renamed.listedName, newName_,
                                        ListedFile(renamed),
                                        renamed.unfinished ? &*renamed.unfinished : nullptr);
        // Copied: the pass reads them while the worker waits, which may give up meanwhile.
        const TFieldChange change = replacement.Change();
        std::copy(change.before.begin(), change.before.end(), renamed.before.begin());
        std::copy(change.after.begin(), change.after.end(), renamed.after.begin());
        renamed.change = {std::string_view(renamed.before.data(), change.before.size()),
                          std::string_view(renamed.after.data(), change.after.size()),
                          change.sizeBefore, change.file};
        renamed.heldName.assign(replacement.HeldName());
        if (!engine_->Pause(slot, kLongestHold))
            return;
        replacement.Write();
        renamed.written = true;
    }

private:
    std::vector<TRenameSlot> &slots_;
    const std::string &newName_;
    TReadAhead *engine_ = nullptr;
};

// Renames the matching entries from next on, the files opened and checked ahead and written
// in index order, each only once the one before it is, until the end or until the choice goes
// back to one file after the other.
TStretch RenameAhead(TFileItems &items, const TRenameMatch &match, const std::string &newName,
                     std::size_t &next, std::size_t &written, TPassMonitor *monitor,
                     TOverlapChoice &choice, TWorkers<TRenameSlot, TReplaceNames> &workers,
                     TRecording &recording)
{
    if (!workers.Start())
        return TStretch::NoThreads;
    const std::size_t count = items.Count();
    std::vector<TRenameSlot> &slots = workers.slots;
    TReadAhead &engine = *workers.engine;
    workers.work.Attach(engine);

    std::size_t handed = 0;
    const auto handNext = [&] {
        while (next < count && !match.Matches(items, next))
            ++next;
        if (next == count)
            return;
        TRenameSlot &slot = slots[handed % slots.size()];
        slot.entry = next;
        JoinPath(slot.path, items.Directory(), items.FileName(next));
        slot.listedName = items.RscName(next);
        slot.listedFile = items.Identity(next);
        slot.unfinished = recording.Unfinished(next);
        engine.Hand(handed % slots.size());
        ++handed;
        ++next;
    };
    for (std::size_t i = 0; i < slots.size(); ++i)
        handNext();
    // Once the choice turns, the files already checked are written in turn and no more go.
    bool leaving = false;
    for (std::size_t taken = 0; taken < handed; ++taken) {
        const std::size_t s = taken % slots.size();
        TRenameSlot &slot = slots[s];
        if (monitor && !monitor->BeforeFile(slot.entry, written))
            return TStretch::Stopped;
        // Checked and held, then written; or failed, or let go after waiting too long.
        if (engine.Take(s)) {
            recording.Note(slot.entry, slot.change, slot.heldName);
            engine.Resume(s);
            engine.Take(s);
            if (slot.written)
                recording.Written();
            else
                recording.Drop();
        }
        // It waited too long and let go of its file: done again now, in its turn.
        if (!slot.written)
            RenameFile(items, slot.entry, slot.path, newName, recording);
        items.Decorate(slot.entry, newName);
        ++written;
        leaving = leaving || choice.FileDone();
        if (!leaving)
            handNext();
    }
    return TStretch::Done;
}

} // namespace

const char *const kTakeBackNote = ". Ctrl+Z takes it back";

void RunRenamePass(TFileItems &items, const std::string &oldName, const std::string &newName,
                   TPassMonitor *monitor, TRenameHistory *history)
{
    CheckRscName(newName);

    const TRenameMatch match(oldName);

    const TFileItems::UpdateScope update(items);
    const TDirectoryHold directory(items.Directory());
    const std::size_t count = items.Count();
    // The pass changes only entries it has already matched, so the matches counted before it
    // starts are the files it will write.
    const std::size_t matching = monitor || history ? CountMatches(items, match).matching : 0;
    if (monitor)
        monitor->Begin(matching);
    std::size_t written = 0;
    TRecording recording(history, items, newName, matching, monitor);
    TOverlapChoice choice(FileOverlap());
    TWorkers<TRenameSlot, TReplaceNames> workers(kRenameSlots, newName);
    std::size_t next = 0;
    while (next < count) {
        choice.Begin();
        const TStretch stretch =
            choice.InFlight()
                ? RenameAhead(items, match, newName, next, written, monitor, choice, workers,
                              recording)
                : RenameInTurn(items, match, newName, next, written, monitor, choice, recording);
        if (stretch == TStretch::Stopped)
            return;
        if (stretch == TStretch::NoThreads)
            choice.NoThreads();
    }
    if (monitor)
        monitor->Finish(written);
}
