#include "Passes.h"

#include "PassMonitor.h"
#include "RenameHistory.h"
#include "RenameMatch.h"
#include "mapfile/RscField.h"
#include "platform/ReadAhead.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

std::atomic<TFileOverlap> gFileOverlap{TFileOverlap::WhenSlow};

// Files prove slow when kSlowSamples timed files in a row each take longer than kSlowFile: a
// warm local file takes a few microseconds (a hundred or so where every call is a round trip
// to another process, as under Wine, where files in flight gain nothing and the hand-offs
// between threads cost more than they hide), one on a share waits for the server several
// times, half a millisecond or more. Only every kSampleEvery-th file is timed, so the clock
// costs next to nothing, and one file delayed by the scheduler doesn't count as slow files.
constexpr int kSampleEvery = 4;
constexpr int kSlowSamples = 2;
constexpr std::chrono::microseconds kSlowFile{300};

// Decoration reads up to this many files ahead of the entry in hand: more than the workers,
// so that none of them waits while the pass takes a result.
constexpr std::size_t kReadSlots = 2 * TReadAhead::kMaxWorkers;
// Rename holds each file checked ahead of its write until the files before it are written,
// one at a time; a few ahead keep the writes busy.
constexpr std::size_t kRenameSlots = 8;
// A file checked ahead is let go when its turn to be written hasn't come within this, and is
// done again when it comes: another process that wants the file is never kept waiting long.
constexpr std::chrono::milliseconds kLongestHold{20};

// Whether a pass should go over from one file after the other to files in flight.
class TSlowFiles {
public:
    explicit TSlowFiles(TFileOverlap overlap)
        : overlap_(overlap) {}

    bool Proven() const
    {
        return overlap_ == TFileOverlap::Always ||
               (overlap_ == TFileOverlap::WhenSlow && slowSamples_ >= kSlowSamples);
    }
    // Around one file's work.
    void Start()
    {
        if (--untilSample_ == 0)
            started_ = TClock::now();
    }
    void End()
    {
        if (untilSample_ != 0)
            return;
        untilSample_ = kSampleEvery;
        slowSamples_ = TClock::now() - started_ > kSlowFile ? slowSamples_ + 1 : 0;
    }

private:
    TFileOverlap overlap_;
    int untilSample_ = 1;
    int slowSamples_ = 0;
    TClock::time_point started_;
};

// How a stretch of a pass ended: with its entries done, stopped by the monitor, or without
// having begun, for want of threads.
enum class TStretch { Done, Stopped, NoThreads };

// Decorates entries from next on, one file after the other, until the end or until files
// prove slow; next is then the entry to go on from.
TStretch DecorateInTurn(TFileItems &items, std::size_t &next, TPassMonitor *monitor,
                        TSlowFiles &slow)
{
    std::string path;
    for (; next < items.Count() && !slow.Proven(); ++next) {
        if (monitor && !monitor->BeforeFile(next, next))
            return TStretch::Stopped;
        JoinPath(path, items.Directory(), items.FileName(next));
        slow.Start();
        TFileIdentity identity;
        std::string rscName = ReadRscName(path, identity);
        items.Decorate(next, std::move(rscName), identity);
        slow.End();
    }
    return TStretch::Done;
}

struct TReadSlot {
    std::string path;
    std::string rscName;
    TFileIdentity identity;
};

class TReadNames final : public TReadAhead::TWork {
public:
    explicit TReadNames(std::vector<TReadSlot> &slots)
        : slots_(slots) {}
    void Run(std::size_t slot) override
    {
        TReadSlot &read = slots_[slot];
        read.rscName = ReadRscName(read.path, read.identity);
    }

private:
    std::vector<TReadSlot> &slots_;
};

// Decorates entries from first to the end with their files read ahead. Entry e's file is read
// in slot e % slots; a slot is filled again once its entry is decorated.
TStretch DecorateAhead(TFileItems &items, std::size_t first, TPassMonitor *monitor)
{
    const std::size_t count = items.Count();
    // The slots outlive the engine, whose workers fill them.
    std::vector<TReadSlot> slots(std::min(kReadSlots, count - first));
    TReadNames work(slots);
    TReadAhead engine(work, slots.size());
    if (!engine.Running())
        return TStretch::NoThreads;
    const std::size_t ring = slots.size();
    const auto hand = [&](std::size_t entry) {
        JoinPath(slots[entry % ring].path, items.Directory(), items.FileName(entry));
        engine.Hand(entry % ring);
    };
    for (std::size_t entry = first; entry < first + ring; ++entry)
        hand(entry);
    for (std::size_t i = first; i < count; ++i) {
        if (monitor && !monitor->BeforeFile(i, i))
            return TStretch::Stopped;
        engine.Take(i % ring);
        items.Decorate(i, std::move(slots[i % ring].rscName), slots[i % ring].identity);
        if (i + ring < count)
            hand(i + ring);
    }
    return TStretch::Done;
}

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

// Renames from next on, one file after the other, until the end or until files prove slow.
TStretch RenameInTurn(TFileItems &items, const TRenameMatch &match, const std::string &newName,
                      std::size_t &next, std::size_t &written, TPassMonitor *monitor,
                      TSlowFiles &slow, TRecording &recording)
{
    std::string path;
    for (; next < items.Count(); ++next) {
        if (!match.Matches(items, next))
            continue;
        if (slow.Proven())
            return TStretch::Done;
        if (monitor && !monitor->BeforeFile(next, written))
            return TStretch::Stopped;
        JoinPath(path, items.Directory(), items.FileName(next));
        slow.Start();
        RenameFile(items, next, path, newName, recording);
        items.Decorate(next, newName);
        slow.End();
        ++written;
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

// Renames the matching entries from next to the end, the files opened and checked ahead and
// written in index order, each only once the one before it is.
TStretch RenameAhead(TFileItems &items, const TRenameMatch &match, const std::string &newName,
                     std::size_t next, std::size_t &written, TPassMonitor *monitor,
                     TRecording &recording)
{
    const std::size_t count = items.Count();
    std::vector<TRenameSlot> slots(kRenameSlots);
    TReplaceNames work(slots, newName);
    TReadAhead engine(work, slots.size());
    if (!engine.Running())
        return TStretch::NoThreads;
    work.Attach(engine);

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
        handNext();
    }
    return TStretch::Done;
}

} // namespace

const char *const kTakeBackNote = ". Ctrl+Z takes it back";

void SetFileOverlap(TFileOverlap overlap) { gFileOverlap.store(overlap); }
TFileOverlap FileOverlap() { return gFileOverlap.load(); }

void RunDecorationPass(TFileItems &items, TPassMonitor *monitor)
{
    const TFileItems::UpdateScope update(items);
    const std::size_t count = items.Count();
    if (monitor)
        monitor->Begin(count);
    TSlowFiles slow(FileOverlap());
    std::size_t next = 0;
    TStretch stretch = DecorateInTurn(items, next, monitor, slow);
    if (stretch == TStretch::Done && next < count)
        stretch = DecorateAhead(items, next, monitor);
    if (stretch == TStretch::NoThreads) {
        TSlowFiles never(TFileOverlap::Never);
        stretch = DecorateInTurn(items, next, monitor, never);
    }
    if (stretch == TStretch::Stopped)
        return;
    if (monitor)
        monitor->Finish(count);
}

void RunRenamePass(TFileItems &items, const std::string &oldName, const std::string &newName,
                   TPassMonitor *monitor, TRenameHistory *history)
{
    CheckRscName(newName);

    const TRenameMatch match(oldName);

    const TFileItems::UpdateScope update(items);
    const std::size_t count = items.Count();
    // The pass changes only entries it has already matched, so the matches counted before it
    // starts are the files it will write.
    const std::size_t matching = monitor || history ? CountMatches(items, match).matching : 0;
    if (monitor)
        monitor->Begin(matching);
    std::size_t written = 0;
    TRecording recording(history, items, newName, matching, monitor);
    TSlowFiles slow(FileOverlap());
    std::size_t next = 0;
    TStretch stretch = RenameInTurn(items, match, newName, next, written, monitor, slow, recording);
    if (stretch == TStretch::Done && next < count)
        stretch = RenameAhead(items, match, newName, next, written, monitor, recording);
    if (stretch == TStretch::NoThreads) {
        TSlowFiles never(TFileOverlap::Never);
        stretch = RenameInTurn(items, match, newName, next, written, monitor, never, recording);
    }
    if (stretch == TStretch::Stopped)
        return;
    if (monitor)
        monitor->Finish(written);
}
