#pragma once

// What a pass tells the one watching it: how many files it means to handle, which file it is
// about to handle, and that it has finished. The watcher answers whether to go on. A pass
// that runs long is handed to the watcher's Turn now and then, where the window can show
// its progress and be painted; a short pass never gets there. Reading the clock after a
// file's system calls costs a few per cent of a quick file, so quick files are timed a few
// at a time and slow ones each: a turn comes at most a few quick files late.

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

class TPassMonitor {
public:
    using TClock = std::chrono::steady_clock;

    // The first turn comes once the pass has run firstTurn, the next ones every interval.
    // A turn may come a few quick files late, and its paint takes a moment: the first comes
    // early enough that the status line says what is happening within 0.3 s of the click.
    static constexpr std::chrono::milliseconds kFirstTurn{250};
    static constexpr std::chrono::milliseconds kTurnInterval{50};

    // Files are quick while those since the clock was last read took less than this
    // together; it is then read before every filesPerLook-th file, else before each.
    static constexpr std::chrono::milliseconds kQuickFiles{1};
    static constexpr int kFilesPerLook = 4;

    // The entry of no file: before the first file and after the last.
    static constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();

    explicit TPassMonitor(TClock::duration firstTurn = kFirstTurn,
                          TClock::duration interval = kTurnInterval,
                          int filesPerLook = kFilesPerLook)
        : firstTurn_(firstTurn)
        , interval_(interval)
        , filesPerLook_(filesPerLook) {}
    virtual ~TPassMonitor() = default;
    TPassMonitor(const TPassMonitor &) = delete;
    TPassMonitor &operator=(const TPassMonitor &) = delete;

    // The pass is about to handle total files.
    void Begin(std::size_t total);

    // Before the file of entry entry, done files having been handled. False: the pass stops
    // here, and this file and those after it are left alone.
    bool BeforeFile(std::size_t entry, std::size_t done) {
        entry_ = entry;
        done_ = done;
        if (--untilLook_ > 0) [[likely]]
            return true;
        return Look();
    }

    // The pass has handled every file it meant to, done of them.
    void Finish(std::size_t done);

    std::size_t Total() const { return total_; }
    std::size_t Done() const { return done_; }
    // The entry of the file in hand: the one a failure came from.
    std::size_t Entry() const { return entry_; }
    bool Begun() const { return begun_; }
    bool Finished() const { return finished_; }
    bool Stopped() const { return stopped_; }

    // What the pass adds to its outcome, however it ended: the text, then a file name (shown
    // in the file system's encoding), then more text.
    struct TNote {
        std::string text;
        std::string fileName;
        std::string tail;
    };
    void SetNote(TNote note) { note_ = std::move(note); }
    const TNote &Note() const { return note_; }

protected:
    // Due every so often while a long pass runs, between two files. False: stop.
    virtual bool Turn() = 0;

private:
    bool Look();

    TClock::duration firstTurn_;
    TClock::duration interval_;
    int filesPerLook_;
    int untilLook_ = 1;
    TClock::time_point lastLook_;
    TClock::time_point nextTurn_ = TClock::time_point::max();
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::size_t entry_ = kNoEntry;
    bool begun_ = false;
    bool finished_ = false;
    bool stopped_ = false;
    TNote note_;
};

// count with its thousands grouped by commas: "100,000".
std::string GroupedCount(std::size_t count);

// What the window says of a pass. Reading is the decoration pass, renaming the rename pass
// (and a rename done again), restoring a rename taken back.
enum class TPassKind { Reading, Renaming, Restoring };

// While it runs: "Reading 12,345 of 100,000".
std::string ProgressText(TPassKind kind, std::size_t done, std::size_t total);
// Once it has handled all its files: "100,000 files read", "1 file renamed", "12 files
// restored".
std::string FinishedText(TPassKind kind, std::size_t done);
// Once it has been stopped: "Stopped after 5,000 of 100,000 files".
std::string StoppedText(std::size_t done, std::size_t total);
