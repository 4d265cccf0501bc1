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
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// Files in flight go to the workers in runs of consecutive matching entries: a worker opens,
// checks, writes and closes a run's files one after the other and gives the run back once, so
// that on a local disk the hand-offs between threads are paid once a run rather than once a
// file. The choice sets the length (one file a run where each waits for a server). Up to
// kSlowAhead files are in flight in runs of one, kTrialAhead in runs of several while the pass
// tries files in flight, and kMostAhead once it has chosen them: more than the workers, so
// that none of them waits while the pass takes a result, and, for quick files, enough for the
// workers to go on through a scheduler's slice or so while the pass's thread waits for a
// processor on a busy machine. After a failure or a stop every one of them that was written
// is put back, which takes a moment for each on a share, and next to nothing on a local disk.
// The nth file handed goes in file slot n % kMostAhead.
constexpr std::size_t kMostAhead = 1024;
constexpr std::size_t kTrialAhead = 256;
constexpr std::size_t kSlowAhead = 2 * TReadAhead::kMaxWorkers;
static_assert(TOverlapChoice::kLongestRun <= kSlowAhead && kSlowAhead <= kTrialAhead &&
              kTrialAhead <= kMostAhead);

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
    void Written()
    {
        if (pass_)
            pass_->SetState(file_, TRenamePass::TState::Written);
    }
    // Whether the pass has noted a file, so that Ctrl+Z takes it back.
    bool Begun() const { return pass_ != nullptr; }
    // The place in the history's pass of the file noted last.
    std::size_t Last() const { return file_; }
    // file, noted earlier, is the one whose write a second pass finishes, though files noted
    // after it may have stopped part-way too: the error box tells of its write.
    void FinishFirst(std::size_t file)
    {
        if (pass_)
            pass_->BeginWrite(file);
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

// How far a worker came with a slot's file.
enum class TSlotStage : std::uint8_t {
    Handed,     // not begun, dropped, or failed before its write
    Checked,    // checked, and let go unwritten since the pass had stopped before it
    WriteBegun, // its write failed: the field may be part-written
    Written,
};

// One file of a run.
struct TRenameFile {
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
    // Set by the pass when it hands the file's run, then by the worker; read by the pass once
    // it has taken the run, or once the engine has stopped.
    TSlotStage stage = TSlotStage::Handed;
};

const TFileIdentity *ListedFile(const TRenameFile &file)
{
    return file.listedFile.Known() ? &file.listedFile : nullptr;
}

// A run of files renamed by one worker: the files handed from the first-th on. A file that
// fails ends the run: the pass stops there, so the files after it are not touched.
struct TRenameRun {
    std::size_t first = 0;
    std::size_t length = 0;
    std::size_t failedAt = 0; // with error, the file that failed
    std::exception_ptr error;
};

// A worker opens each file of a run, checks it, writes it and closes it, without waiting for
// the files before it: a failure before it undoes its write (see PutBackAhead).
class TReplaceNames final : public TReadAhead::TWork {
public:
    TReplaceNames(std::vector<TRenameRun> &runs, const std::string &newName)
        : runs_(runs)
        , newName_(newName) {}
    // The file slots, made with the workers.
    std::vector<TRenameFile> files;
    TRenameFile &File(std::size_t nth) { return files[nth % files.size()]; }

    // The pass has stopped: a file checked from now on is let go unwritten, and needs no
    // putting back, and the rest of its run is left alone.
    void StopWriting() { stopWriting_.store(true, std::memory_order_relaxed); }

    void Run(std::size_t slot) override
    {
        TRenameRun &run = runs_[slot];
        run.error = nullptr;
        for (std::size_t i = 0; i < run.length; ++i) {
            try {
                if (!Replace(File(run.first + i)))
                    return;
            } catch (...) {
                // Raised in the pass when it comes to this file, after those before it.
                run.error = std::current_exception();
                run.failedAt = i;
                return;
            }
        }
    }

private:
    // Gives whether the file was written, rather than let go since the pass had stopped.
    bool Replace(TRenameFile &renamed)
    {
        TRscNameReplacement replacement(renamed.path, renamed.listedName, newName_,
                                        ListedFile(renamed),
                                        renamed.unfinished ? &*renamed.unfinished : nullptr);
        // Copied: the replacement's bytes go with it.
        const TFieldChange change = replacement.Change();
        std::copy(change.before.begin(), change.before.end(), renamed.before.begin());
        std::copy(change.after.begin(), change.after.end(), renamed.after.begin());
        renamed.change = {std::string_view(renamed.before.data(), change.before.size()),
                          std::string_view(renamed.after.data(), change.after.size()),
                          change.sizeBefore, change.file};
        renamed.heldName.assign(replacement.HeldName());
        renamed.stage = TSlotStage::Checked;
        if (stopWriting_.load(std::memory_order_relaxed))
            return false;
        renamed.stage = TSlotStage::WriteBegun;
        replacement.Write();
        renamed.stage = TSlotStage::Written;
        return true;
    }

    std::vector<TRenameRun> &runs_;
    const std::string &newName_;
    std::atomic<bool> stopWriting_{false};
};

// What became of a file written ahead of the entry where the pass stopped.
enum class TPutBack {
    Done,       // it holds again what it held before the pass
    Changed,    // someone else has written it since: left as it is
    Failed,     // it could not be opened or read: left as the pass wrote it
    Unfinished, // the write putting it back failed: the field may be part-written
};

// Puts back what the worker's write replaced in file, as taking the rename back does:
// only while it is the same file and still holds what the write left. heldNow gets what a
// changed file holds. The file's own failure, if any, gives way to the one the pass stopped
// at.
TPutBack PutBackFile(const TRenameFile &file, std::string &heldNow)
{
    try {
        TRscFieldTurn turn(file.path, file.change, TFieldTurn::Back);
        if (!turn.Ours()) {
            heldNow = turn.HeldName();
            return TPutBack::Changed;
        }
        if (turn.Needed())
            turn.Write();
        return TPutBack::Done;
    } catch (const EUnfinishedWrite &) {
        return TPutBack::Unfinished;
    } catch (...) {
        return TPutBack::Failed;
    }
}

// What the outcome adds of the files written ahead: how many were put back and how many
// could not be, with the first of the latter named, or else the first of the former.
TPassMonitor::TNote PutBackNote(std::size_t putBack, const std::string &firstPutBack,
                                std::size_t kept, const std::string &firstKept)
{
    const auto files = [](std::size_t count) {
        return GroupedCount(count) + (count == 1 ? " file" : " files");
    };
    const auto named = [](std::size_t count) { return count == 1 ? ": " : ", the first "; };
    if (kept == 0)
        return {". " + files(putBack) + " written ahead " + (putBack == 1 ? "was" : "were") +
                    " put back" + named(putBack),
                firstPutBack,
                {}};
    if (putBack == 0)
        return {". " + files(kept) + " written ahead could not be put back" + named(kept),
                firstKept,
                {}};
    return {". " + files(putBack) + " written ahead " + (putBack == 1 ? "was" : "were") +
                " put back; " + GroupedCount(kept) + " could not be" + named(kept),
            firstKept,
            {}};
}

using TRenameWorkers = TWorkers<TRenameRun, TReplaceNames>;

// The pass stopped at the from-th file handed (by the monitor, or at its failure, from being
// the file after it), with the files up to handed in flight: stops the workers, and puts back
// one after the other every one of those files that a worker wrote, so that the files are
// left as one file after the other leaves them. A file that can't be put back keeps what it
// holds, its entry shows it, and the history keeps it as the pass left it, for Ctrl+Z. The
// monitor's note names them. unfinished: the place in the history of the failing file's
// write, where it may have stopped part-way.
void PutBackAhead(TFileItems &items, TRenameWorkers &workers, std::size_t from,
                  std::size_t handed, const std::string &newName, TRecording &recording,
                  TPassMonitor *monitor, std::optional<std::size_t> unfinished = std::nullopt)
{
    workers.work.StopWriting();
    workers.engine->Stop();
    std::size_t putBack = 0, kept = 0;
    std::string firstPutBack, firstKept, heldNow;
    for (std::size_t nth = from; nth < handed; ++nth) {
        const TRenameFile &file = workers.work.File(nth);
        if (file.stage != TSlotStage::WriteBegun && file.stage != TSlotStage::Written)
            continue;
        const TPutBack end = PutBackFile(file, heldNow);
        if (end == TPutBack::Done) {
            if (putBack++ == 0)
                firstPutBack = items.FileName(file.entry);
            continue;
        }
        if (kept++ == 0)
            firstKept = items.FileName(file.entry);
        recording.Note(file.entry, file.change, file.heldName);
        if (file.stage == TSlotStage::Written && end != TPutBack::Unfinished)
            recording.Written();
        if (end == TPutBack::Changed)
            items.Decorate(file.entry, heldNow);
        else if (file.stage == TSlotStage::Written)
            items.Decorate(file.entry, newName);
    }
    if (unfinished && kept > 0)
        recording.FinishFirst(*unfinished);
    if (monitor && putBack + kept > 0) {
        TPassMonitor::TNote note = PutBackNote(putBack, firstPutBack, kept, firstKept);
        if (recording.Begun())
            note.tail = kTakeBackNote;
        monitor->SetNote(std::move(note));
    }
}

// Renames the matching entries from next on, their files opened, checked and written ahead by
// the workers a run at a time and taken in index order, until the end or until the choice
// goes back to one file after the other; next is then the entry to go on from. A failure or a
// stop at an entry leaves what it would leave one file after the other: the files written
// after it are put back before the pass goes on. Runs go in the run slots in turn; a slot is
// handed again once its run's entries are renamed.
TStretch RenameAhead(TFileItems &items, const TRenameMatch &match, const std::string &newName,
                     std::size_t &next, std::size_t &written, TPassMonitor *monitor,
                     TOverlapChoice &choice, TRenameWorkers &workers, TRecording &recording)
{
    if (!workers.Start())
        return TStretch::NoThreads;
    const std::size_t count = items.Count();
    std::vector<TRenameRun> &runs = workers.slots;
    TReadAhead &engine = *workers.engine;
    TReplaceNames &work = workers.work;
    if (work.files.empty())
        work.files.resize(kMostAhead);
    const std::size_t length = choice.RunLength();
    LimitWorkersForRuns(engine, length);
    const std::size_t ring = runs.size();
    // Files and runs are counted from the stretch's start: the nth file handed, and the runs.
    std::size_t handed = 0, taken = 0;
    std::size_t handedRuns = 0, takenRuns = 0;
    // Whether another run may go: the runs in flight fit in the run slots, and their files,
    // counted from the file in hand, in the file slots.
    const auto room = [&] {
        // The room ahead for quick files grows with the files the stretch has taken, so
        // that leaving it soon after it began costs little.
        const std::size_t grown = std::min(kMostAhead, kTrialAhead + taken);
        const std::size_t most = length == 1 ? kSlowAhead : choice.Trying() ? kTrialAhead : grown;
        return next < count && handedRuns - takenRuns < ring && handed + length <= taken + most;
    };
    // Hands the next run of matching entries, if there is one.
    const auto hand = [&] {
        const std::size_t slot = handedRuns % ring;
        TRenameRun &run = runs[slot];
        run.first = handed;
        run.length = 0;
        for (; next < count && run.length < length; ++next) {
            if (!match.Matches(items, next))
                continue;
            TRenameFile &file = work.File(handed);
            file.entry = next;
            JoinPath(file.path, items.Directory(), items.FileName(next));
            file.listedName = items.RscName(next);
            file.listedFile = items.Identity(next);
            file.unfinished = recording.Unfinished(next);
            file.stage = TSlotStage::Handed;
            ++handed;
            ++run.length;
        }
        if (run.length == 0)
            return;
        engine.Hand(slot);
        ++handedRuns;
    };
    while (room())
        hand();
    // Once the choice turns, the files already in flight are taken in turn and no more go.
    bool leaving = false;
    // The stretch is timed once the runs first handed are half taken, or as many as there
    // are workers: every worker has started on one by then.
    const std::size_t timedFrom = std::min(handedRuns / 2, TReadAhead::kMaxWorkers);
    while (takenRuns < handedRuns) {
        const std::size_t slot = takenRuns % ring;
        const TRenameRun &run = runs[slot];
        for (std::size_t i = 0; i < run.length; ++i, ++taken) {
            const TRenameFile &file = work.File(taken);
            if (monitor && !monitor->BeforeFile(file.entry, written)) {
                PutBackAhead(items, workers, taken, handed, newName, recording, monitor);
                return TStretch::Stopped;
            }
            if (i == 0) {
                TakeRun(engine, work, slot, length);
                if (takenRuns == timedFrom)
                    choice.Started();
            }
            if (run.error && i == run.failedAt) {
                // A write of its own that failed is noted as one file after the other notes
                // it: it may have stopped part-way.
                std::optional<std::size_t> unfinished;
                if (file.stage == TSlotStage::WriteBegun) {
                    recording.Note(file.entry, file.change, file.heldName);
                    unfinished = recording.Last();
                }
                PutBackAhead(items, workers, taken + 1, handed, newName, recording, monitor,
                             unfinished);
                std::rethrow_exception(run.error);
            }
            recording.Note(file.entry, file.change, file.heldName);
            recording.Written();
            items.Decorate(file.entry, newName);
            ++written;
            leaving = leaving || choice.FileDone();
        }
        ++takenRuns; // its slots are free again
        while (!leaving && room())
            hand();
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
    static TOverlapMemory memory; // what the last rename pass found of files in flight
    TOverlapChoice choice(FileOverlap(), memory, items.Directory());
    TRenameWorkers workers(std::min(kMostAhead, count), newName);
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
