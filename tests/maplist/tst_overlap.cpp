// The passes with many files in flight, on POSIX: files that finish out of order, failures of
// every kind while later files are being read, and how long files and threads are held.

#include "mapfile/RscField.h"
#include "maplist/OverlapChoice.h"
#include "maplist/PassMonitor.h"
#include "maplist/Passes.h"
#include "maplist/RenameHistory.h"
#include "platform/Errors.h"
#include "platform/ReadAhead.h"
#include "platform/Search.h"
#include "platform/posix/SysCalls.h"
#include "ChildProcess.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using sys::fault::TCall;

namespace {

constexpr int kFiles = 120;

std::string FileName(int i) { return QStringLiteral("f%1.map").arg(i, 4, 10, QLatin1Char('0')).toStdString(); }

std::string RscNameOf(int i) { return "old" + std::to_string(i); }

QByteArray Bytes(const std::string &text) { return QByteArray::fromStdString(text); }

// How many threads this process runs.
int ThreadCount()
{
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        throw std::runtime_error("test fixture: cannot list /proc/self/task");
    int count = 0;
    while (const dirent *entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// kFiles map files, listed, and decorated one after the other for a rename.
struct TMapFiles {
    QTemporaryDir temp;
    std::string path = temp.path().toStdString();
    TFileItems items;

    explicit TMapFiles(bool decorate, int count = kFiles)
    {
        for (int i = 0; i < count; ++i)
            MakeMapFileNamed(path, FileName(i), RscNameOf(i));
        items.Assign(path, FindFiles(path, "*.map"));
        if (decorate) {
            const TFileOverlapScope inTurn(TFileOverlap::Never);
            RunDecorationPass(items);
        }
    }
    std::string PathOf(int i) const { return path + "/" + FileName(i); }

    void Pass(bool rename, TPassMonitor *monitor = nullptr)
    {
        if (rename)
            RunRenamePass(items, "old", "new", monitor);
        else
            RunDecorationPass(items, monitor);
    }

    // The first entry that the pass left as it was, or count when it did them all.
    int FirstUndone(bool rename) const
    {
        int i = 0;
        while (i < int(items.Count()) && items.IsDecorated(std::size_t(i)) &&
               (!rename || items.RscName(std::size_t(i)) == "new"))
            ++i;
        return i;
    }

    // Entries before k done, k and those after it untouched, the files likewise.
    void CheckDoneBefore(bool rename, int k) const
    {
        for (int i = 0; i < int(items.Count()); ++i) {
            const auto entry = std::size_t(i);
            const bool done = i < k;
            if (rename) {
                QCOMPARE(Bytes(items.RscName(entry)), Bytes(done ? "new" : RscNameOf(i)));
                QCOMPARE(Bytes(ReadRscName(PathOf(i))), Bytes(done ? "new" : RscNameOf(i)));
            } else {
                QCOMPARE(items.IsDecorated(entry), done);
                if (done)
                    QCOMPARE(Bytes(items.RscName(entry)), Bytes(RscNameOf(i)));
            }
        }
    }
};

// Looks before every file; calls turn, which may stop the pass.
class TTurnEachFile final : public TPassMonitor {
public:
    explicit TTurnEachFile(std::function<bool(std::size_t entry)> turn)
        : TPassMonitor(std::chrono::milliseconds(0), std::chrono::milliseconds(0), 1)
        , turn_(std::move(turn)) {}

protected:
    bool Turn() override { return turn_(Entry()); }

private:
    std::function<bool(std::size_t)> turn_;
};

// Time as the pass's choice of mode sees it: each file's open costs what the test says, so
// that which mode goes faster is decided by the test and not by the machine.
std::atomic<long long> gVirtualNanoseconds{0};

std::chrono::nanoseconds VirtualNow() { return std::chrono::nanoseconds(gVirtualNanoseconds.load()); }

bool Quiet() { return false; }
bool Busy() { return true; }

// The machine quiet unless the test says otherwise.
class TVirtualClock {
public:
    explicit TVirtualClock(bool busy = false)
    {
        SetOverlapClock(&VirtualNow);
        SetOverlapLoad(busy ? &Busy : &Quiet);
    }
    ~TVirtualClock()
    {
        SetOverlapClock(nullptr);
        SetOverlapLoad(nullptr);
    }
    TVirtualClock(const TVirtualClock &) = delete;
    TVirtualClock &operator=(const TVirtualClock &) = delete;
};

// Opens that cost virtual time as on a cold disk: long one after the other, on the pass's
// thread, much less each with many in flight, on the workers.
void SlowOpens(std::thread::id passThread)
{
    sys::fault::BeforeEach(TCall::Open, [passThread](long) {
        using namespace std::chrono_literals;
        const bool worker = std::this_thread::get_id() != passThread;
        gVirtualNanoseconds += std::chrono::nanoseconds(worker ? 60us : 2000us).count();
    });
}

// Whether the pass's hints of reads are made in directory (as on a local disk).
bool ReadHintsPayIn(const std::string &directory) { return TDirectoryHold(directory).ReadHintsPay(); }

// A row for each pass: the column "rename" tells which.
void AddRowPerPass()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("decoration") << false;
    QTest::newRow("rename") << true;
}

// Whether the monitor saw entries 0 to count - 1, each once, in index order.
bool InIndexOrder(const std::vector<std::size_t> &seen, std::size_t count)
{
    if (seen.size() != count)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (seen[i] != i)
            return false;
    return true;
}

} // namespace

Q_DECLARE_METATYPE(TCall)

class TestOverlap : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { sys::fault::Disarm(); }

    // The first two files opened wait while the workers read the files after them, yet every
    // entry is changed in index order, only once those before it are, with its own file's
    // name; a rename writes files ahead of their entries' turn meanwhile.
    void filesFinishingOutOfOrderAreTakenInIndexOrder_data()
    {
        AddRowPerPass();
    }

    void filesFinishingOutOfOrderAreTakenInIndexOrder()
    {
        QFETCH(bool, rename);
        TMapFiles files(rename);
        const TFileOverlapScope inFlight(TFileOverlap::Always);
        const sys::fault::TArmed armed;
        std::atomic<long> readsWhileWaiting{0};
        for (long nth : {1, 2}) {
            sys::fault::BeforeNth(TCall::Open, nth, [&, nth] {
                const long before = sys::fault::Calls(TCall::Pread);
                std::this_thread::sleep_for(std::chrono::milliseconds(60 / nth));
                readsWhileWaiting += sys::fault::Calls(TCall::Pread) - before;
            });
        }
        std::vector<std::size_t> seen;
        bool inOrder = true;
        bool writtenAhead = false;
        TTurnEachFile monitor([&](std::size_t entry) {
            seen.push_back(entry);
            for (std::size_t i = 0; i < files.items.Count(); ++i) {
                const bool changed = rename ? files.items.RscName(i) == "new" : files.items.IsDecorated(i);
                inOrder = inOrder && changed == (i < entry);
            }
            writtenAhead = writtenAhead || sys::fault::Calls(TCall::Pwrite) > long(entry);
            return true;
        });
        files.Pass(rename, &monitor);

        QVERIFY(readsWhileWaiting >= 5);
        QVERIFY(inOrder);
        QCOMPARE(writtenAhead, rename);
        QVERIFY(InIndexOrder(seen, kFiles));
        files.CheckDoneBefore(rename, kFiles);
    }

    // A file of the middle fails while the files after it are in flight: the pass stops there
    // with the message one file after the other gives, leaves the entries and files before it
    // done and the rest untouched, and returns with no file open and no thread left.
    void aFailureWhileLaterFilesAreInFlight_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("fault");
        for (const bool rename : {false, true}) {
            const char *pass = rename ? "rename" : "decoration";
            for (const char *fault : {"held open", "unreadable", "fault seam"})
                QTest::addRow("%s, %s", pass, fault) << rename << QString(fault);
        }
    }

    void aFailureWhileLaterFilesAreInFlight()
    {
        QFETCH(bool, rename);
        QFETCH(QString, fault);
        constexpr int kFailing = 45;
        if (fault == "unreadable" && !CanDropPrivileges())
            QSKIP("permission bits don't bind the owner of the files unless it can drop privileges");
        TMapFiles files(rename);
        const TFileOverlapScope inFlight(TFileOverlap::Always);
        const int descriptors = OpenDescriptorCount();
        const int threads = ThreadCount();

        std::string message;
        int k = kFailing;
        if (fault == "held open") {
            const THeldOpen holder(files.PathOf(k));
            message = MessageOf([&] { files.Pass(rename); });
        } else if (fault == "unreadable") {
            QCOMPARE(chmod(files.path.c_str(), 0755), 0);
            for (int i = 0; i < kFiles; ++i)
                QCOMPARE(chmod(files.PathOf(i).c_str(), i == k ? 0 : 0666), 0);
            // The pass runs in the child, which reports how far it came with the message.
            const std::string report = MessageAsUnprivileged([&] {
                const std::string failure = MessageOf([&] { files.Pass(rename); });
                throw std::runtime_error(std::to_string(files.FirstUndone(rename)) + "\n" + failure);
            });
            const auto newline = report.find('\n');
            QCOMPARE(std::stoi(report.substr(0, newline)), k);
            message = report.substr(newline + 1);
            QCOMPARE(chmod(files.PathOf(k).c_str(), 0666), 0);
        } else {
            // One read fails, of whichever file comes to be read at that moment.
            const sys::fault::TArmed armed;
            sys::fault::FailNth(TCall::Pread, kFailing, EIO);
            message = MessageOf([&] { files.Pass(rename); });
            k = files.FirstUndone(rename);
            QVERIFY(k < kFiles);
        }

        std::string expected;
        if (fault == "held open")
            expected = EFOpenError(files.PathOf(k), EBUSY).what();
        else if (fault == "unreadable")
            expected = EFOpenError(files.PathOf(k), EACCES).what();
        else
            expected = EReadError(files.PathOf(k), EIO).what();
        QCOMPARE(Bytes(message), Bytes(expected));
        if (fault != "unreadable")
            files.CheckDoneBefore(rename, k);
        QCOMPARE(OpenDescriptorCount(), descriptors);
        QCOMPARE(ThreadCount(), threads);
    }

    // While a pass waits at a file (the window painting, say), every file it has read can be
    // opened by another process, and it has no more files open than it reads at once. A
    // rename holds the files it checked ahead only briefly: past that it lets go of them, and
    // writes each once all the same.
    void noFileIsHeldBeyondItsRead_data()
    {
        AddRowPerPass();
    }

    void noFileIsHeldBeyondItsRead()
    {
        QFETCH(bool, rename);
        constexpr std::size_t kWaitAt = 60;
        TMapFiles files(rename);
        const TFileOverlapScope inFlight(TFileOverlap::Always);
        const int descriptors = OpenDescriptorCount();
        const sys::fault::TArmed armed;
        int openDuringWait = -1;
        std::string othersOpen = "not tried";
        TTurnEachFile monitor([&](std::size_t entry) {
            if (entry != kWaitAt)
                return true;
            openDuringWait = OpenDescriptorCount() - descriptors;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            othersOpen = MessageInChild([&] {
                for (int i = 0; i < kFiles; ++i)
                    ReadRscName(files.PathOf(i));
            });
            return true;
        });
        files.Pass(rename, &monitor);

        QCOMPARE(Bytes(othersOpen), QByteArray());
        QVERIFY2(openDuringWait >= 0 && openDuringWait <= int(TReadAhead::kMaxWorkers),
                 QByteArray::number(openDuringWait));
        files.CheckDoneBefore(rename, kFiles);
        if (rename)
            QCOMPARE(sys::fault::Calls(TCall::Pwrite), long(kFiles));
        QCOMPARE(OpenDescriptorCount(), descriptors);
    }

    // The first file's write fails, and so does putting back its field and the files that the
    // workers wrote after its run meanwhile: the error box tells of the first file, every
    // later file written keeps the new name and its entry shows it, the outcome names them,
    // and the history keeps them as written, so that Ctrl+Z takes them back; a second press
    // finishes the rename.
    void filesThatCantBePutBackAreKeptForCtrlZ()
    {
        TMapFiles files(true);
        const TFileOverlapScope inFlight(TFileOverlap::Always);
        const sys::fault::TArmed armed;
        long writtenAhead = 0;
        // The worker that opens first waits until the others have written their files (no
        // write for a while); from then on every write fails.
        sys::fault::BeforeNth(TCall::Open, 1, [&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            long seen = -1;
            for (int still = 0; still < 3 && std::chrono::steady_clock::now() < until;) {
                const long now = sys::fault::Calls(TCall::Pwrite);
                still = now == seen ? still + 1 : 0;
                seen = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            writtenAhead = seen;
            sys::fault::Fail(TCall::Pwrite, seen + 1, seen + 100000, EIO);
        });
        TRenameHistory history;
        TTurnEachFile monitor([](std::size_t) { return true; });
        const std::string message = MessageOf([&] { RunRenamePass(files.items, "old", "new", &monitor, &history); });
        sys::fault::Disarm();

        // The file held up is the first of its run, whichever worker opened first; the files
        // before it were written in turn, the rest of its run not at all, and every later run
        // ahead.
        const int k = files.FirstUndone(true);
        const int run = int(TOverlapChoice(TFileOverlap::Always).RunLength());
        QVERIFY(writtenAhead > k + 1);
        const std::string finishes = "pressing the button again finishes the rename, and Ctrl+Z takes it back";
        QCOMPARE(Bytes(message), Bytes(EUnfinishedWrite(files.PathOf(k), EIO, false, finishes).what()));
        QCOMPARE(monitor.Entry(), std::size_t(k));
        const auto kept = [&](int i) { return i >= k + run && i < writtenAhead + run; };
        // Where a later run's worker opened first, the runs before k's were renamed meanwhile.
        const auto renamed = [&](int i) { return i < k || kept(i); };
        for (int i = 0; i < kFiles; ++i) {
            QCOMPARE(Bytes(files.items.RscName(std::size_t(i))), Bytes(renamed(i) ? "new" : RscNameOf(i)));
            QCOMPARE(Bytes(ReadRscName(files.PathOf(i))), Bytes(renamed(i) ? "new" : RscNameOf(i)));
        }
        const TPassMonitor::TNote &note = monitor.Note();
        QCOMPARE(Bytes(note.text + note.fileName + note.tail),
                 Bytes(". " + std::to_string(writtenAhead - k) + " files written ahead could not be put back, the first " +
                       FileName(k + run) + kTakeBackNote));

        RunRenamePass(files.items, "old", "new", nullptr, &history);
        files.CheckDoneBefore(true, kFiles);
        QVERIFY(RunUndoPass(files.items, history));
        for (int i = 0; i < kFiles; ++i)
            QCOMPARE(Bytes(ReadRscName(files.PathOf(i))), Bytes(kept(i) || i < k ? "new" : RscNameOf(i)));
        QVERIFY(RunUndoPass(files.items, history));
        files.CheckDoneBefore(true, 0);
        QVERIFY(!RunUndoPass(files.items, history));
    }

    // Escape while files are in flight: the pass returns at once with the state of a stop at
    // that entry, and no worker is left.
    void escapeWithFilesInFlight()
    {
        for (const bool rename : {false, true}) {
            constexpr std::size_t kStopAt = 30;
            TMapFiles files(rename);
            const TFileOverlapScope inFlight(TFileOverlap::Always);
            const int threads = ThreadCount();
            int threadsDuringPass = 0;
            TTurnEachFile monitor([&](std::size_t entry) {
                threadsDuringPass = std::max(threadsDuringPass, ThreadCount());
                return entry != kStopAt;
            });
            files.Pass(rename, &monitor);
            QVERIFY(monitor.Stopped());
            QVERIFY(threadsDuringPass > threads);
            QCOMPARE(ThreadCount(), threads);
            files.CheckDoneBefore(rename, int(kStopAt));
        }
    }

    // The files turn slow or fast part-way through a pass, as on a share that gets busy or
    // quiet: the pass goes over to the mode that is faster now and stays there, with every
    // entry still changed in index order. Each open costs virtual time: on a slow share
    // one after the other waits for every file, in flight the waits overlap; on fast files
    // the hand-offs between threads cost more than they hide.
    void theModeFollowsTheFiles_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<bool>("slowFirst");
        QTest::newRow("decoration, slow then fast") << false << true;
        QTest::newRow("decoration, fast then slow") << false << false;
        QTest::newRow("rename, slow then fast") << true << true;
        QTest::newRow("rename, fast then slow") << true << false;
    }

    void theModeFollowsTheFiles()
    {
        QFETCH(bool, rename);
        QFETCH(bool, slowFirst);
        constexpr int kMany = 6000;
        constexpr long kTurnAt = 1000; // the opens up to it are of the first kind
        // The choice calls for a trial once two whole looks in a row have moved, and the look
        // under way at the turn may be mostly of the first kind: well after the turn means
        // three looks of up to 1,024 files, a trial, and the files in flight, later.
        constexpr long kWellAfter = kTurnAt + 3500;
        using namespace std::chrono_literals;
        const auto cost = [](bool slow, bool inFlight) {
            if (slow)
                return inFlight ? 60us : 2000us;
            return inFlight ? 12us : 2us;
        };
        TMapFiles files(rename, kMany);
        const TFileOverlapScope chosen(TFileOverlap::WhenSlow);
        const TVirtualClock clock;
        std::vector<char> onWorker(2 * kMany, 0);
        const std::thread::id passThread = std::this_thread::get_id();
        const sys::fault::TArmed armed;
        sys::fault::BeforeEach(TCall::Open, [&](long nth) {
            const bool worker = std::this_thread::get_id() != passThread;
            if (nth <= long(onWorker.size()))
                onWorker[std::size_t(nth - 1)] = worker;
            const bool slow = (nth <= kTurnAt) == slowFirst;
            gVirtualNanoseconds += std::chrono::nanoseconds(cost(slow, worker)).count();
        });
        std::vector<std::size_t> seen;
        TTurnEachFile monitor([&](std::size_t entry) {
            seen.push_back(entry);
            return true;
        });
        files.Pass(rename, &monitor);

        QVERIFY(InIndexOrder(seen, kMany));
        files.CheckDoneBefore(rename, kMany);
        const long opens = std::min(sys::fault::Calls(TCall::Open), long(onWorker.size()));
        QVERIFY(opens >= kMany);
        // After a short start, the first kind of files goes in flight if slow and not if
        // fast; well after the turn, the second kind likewise, but for one short stretch in
        // the other mode at most (a trial of it); the last files all go the right way. The
        // only other opens that may differ are a rename's second ones, in turn, of files
        // whose hold it let go of. A trial in flight hands quick files over in runs, and is
        // timed once its workers are under way, so it spans a few hundred of them.
        constexpr long kShortStretch = 400;
        const long reopened = opens - kMany;
        const auto differing = [&](long from, long to, bool inFlight) {
            long count = 0;
            for (long nth = from; nth < to; ++nth)
                count += bool(onWorker[std::size_t(nth - 1)]) != inFlight;
            return count - reopened;
        };
        QVERIFY(differing(300, kTurnAt, slowFirst) <= kShortStretch);
        QVERIFY(differing(kWellAfter, opens, !slowFirst) <= kShortStretch);
        QVERIFY(differing(opens - 200, opens, !slowFirst) <= 0);
    }

    // On a busy machine the workers, woken at the start of a stretch in flight, each wait for
    // a processor for a while, so that the stretch's first few hundred files go through
    // slower than one after the other. A trial in flight outlasts that start, so the pass
    // still ends in flight where files in flight are many times faster once under way, with
    // every entry in index order.
    void workersSlowToStartStillWin_data()
    {
        AddRowPerPass();
    }

    void workersSlowToStartStillWin()
    {
        QFETCH(bool, rename);
        constexpr int kMany = 5000;
        using namespace std::chrono_literals;
        constexpr std::chrono::nanoseconds kInTurn = 5us, kStarting = 6us, kUnderWay = 500ns;
        // The opens of a stretch in flight that are slow, as its workers start: 2.4 ms of them,
        // less than a trial lasts on a busy machine, however many of them come before the
        // trial's timing begins (as many as the workers open while the pass takes its first
        // runs, which depends on how soon they get processors).
        constexpr long kStart = 400;
        // Entries in a row whose file the pass finds unopened when it comes to them that make
        // a stretch one after the other: more than the runs in flight that it reads itself,
        // whose first file it finds unopened, when no worker has taken them up.
        constexpr int kStretchInTurn = 4;
        TMapFiles files(rename, kMany);
        const TFileOverlapScope chosen(TFileOverlap::WhenSlow);
        const TVirtualClock busyMachine(true);
        // The mode as the files show it: an open costs by the mode, whichever thread opens.
        std::atomic<bool> inFlight{false};
        std::atomic<long> opensInFlight{0};
        int unopenedInRow = 0;
        // Whether each entry's file was open already when the pass came to it: so it is in
        // flight, and never one after the other.
        std::vector<char> ahead(kMany, 0);
        {
            const sys::fault::TArmed armed;
            sys::fault::BeforeEach(TCall::Open, [&](long) {
                std::chrono::nanoseconds cost = kInTurn;
                if (inFlight)
                    cost = ++opensInFlight <= kStart ? kStarting : kUnderWay;
                gVirtualNanoseconds += cost.count();
            });
            std::vector<std::size_t> seen;
            TTurnEachFile monitor([&](std::size_t entry) {
                seen.push_back(entry);
                ahead[entry] = sys::fault::Calls(TCall::Open) > long(entry);
                unopenedInRow = ahead[entry] ? 0 : unopenedInRow + 1;
                if (ahead[entry] && !inFlight) {
                    opensInFlight = 0;
                    inFlight = true;
                } else if (unopenedInRow >= kStretchInTurn) {
                    inFlight = false;
                }
                return true;
            });
            files.Pass(rename, &monitor);
            QVERIFY(InIndexOrder(seen, kMany));
        }
        files.CheckDoneBefore(rename, kMany);
        constexpr int kLast = 1000;
        const long lastAhead = std::count(ahead.end() - kLast, ahead.end(), 1);
        QVERIFY2(lastAhead >= kLast * 3 / 4, qPrintable(QString::number(lastAhead)));
    }

    // Files in flight go to the workers in runs of several files; a failure or a stop at
    // the first file of a run, inside one or at its last still leaves the entries, the
    // message and the files of one file after the other, and nothing held or running once
    // the pass returns. A rename's workers have written every later run by then (and, for a
    // stop, the rest of the run in hand): each of those files is put back, and the outcome
    // counts them.
    void aFailureOrStopAmongRuns_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("at");
        for (const bool rename : {false, true}) {
            const char *pass = rename ? "rename" : "decoration";
            // Neighbours, so that whatever the run length, one of them is first in its run
            // and another is inside one.
            for (const int at : {40, 41, 46, 47, 48}) {
                QTest::addRow("%s, failure at %d", pass, at) << rename << false << at;
                QTest::addRow("%s, stop at %d", pass, at) << rename << true << at;
            }
        }
    }

    void aFailureOrStopAmongRuns()
    {
        QFETCH(bool, rename);
        QFETCH(bool, stop);
        QFETCH(int, at);
        TMapFiles files(rename);
        const TFileOverlapScope inFlight(TFileOverlap::Always);
        const int descriptors = OpenDescriptorCount();
        const int threads = ThreadCount();
        // A failure ends the run it is in: the files after it there are never written.
        const int run = int(TOverlapChoice(TFileOverlap::Always).RunLength());
        const int firstAhead = stop ? at : (at / run + 1) * run;
        const long writes = at + (kFiles - firstAhead);
        const sys::fault::TArmed armed;
        bool allWritten = !rename;
        std::string message;
        TTurnEachFile monitor([&](std::size_t entry) {
            if (entry != std::size_t(at))
                return true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!allWritten && std::chrono::steady_clock::now() < until) {
                allWritten = sys::fault::Calls(TCall::Pwrite) >= writes;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return !stop;
        });
        if (stop) {
            files.Pass(rename, &monitor);
            QVERIFY(monitor.Stopped());
        } else {
            const THeldOpen holder(files.PathOf(at));
            message = MessageOf([&] { files.Pass(rename, &monitor); });
            QCOMPARE(Bytes(message), Bytes(EFOpenError(files.PathOf(at), EBUSY).what()));
        }
        QVERIFY(allWritten);
        files.CheckDoneBefore(rename, at);
        if (rename) {
            const TPassMonitor::TNote &note = monitor.Note();
            QCOMPARE(Bytes(note.text + note.fileName),
                     Bytes(". " + std::to_string(kFiles - firstAhead) +
                           " files written ahead were put back, the first " + FileName(firstAhead)));
        }
        QCOMPARE(OpenDescriptorCount(), descriptors);
        QCOMPARE(ThreadCount(), threads);
    }

    // Where files in flight lost clearly to one file after the other, the next pass of the
    // kind in the same directory goes one after the other from its first file, without
    // trying them again at its start, while a pass in another directory tries them; and where
    // the next pass's files turn slow, it still takes files in flight up. Where they lost by
    // little, the next pass tries them again at once.
    void theNextPassTakesUpWhereTheLastLeftOff_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<bool>("byLittle");
        for (const bool rename : {false, true}) {
            const char *pass = rename ? "rename" : "decoration";
            QTest::addRow("%s, lost clearly", pass) << rename << false;
            QTest::addRow("%s, lost by little", pass) << rename << true;
        }
    }

    void theNextPassTakesUpWhereTheLastLeftOff()
    {
        QFETCH(bool, rename);
        QFETCH(bool, byLittle);
        constexpr int kMany = 3000;
        using namespace std::chrono_literals;
        const TFileOverlapScope chosen(TFileOverlap::WhenSlow);
        const TVirtualClock clock;
        const std::thread::id passThread = std::this_thread::get_id();
        std::atomic<bool> slow{false};
        std::atomic<long> onWorkers{0};
        std::atomic<bool> lastOnWorker{false};
        const sys::fault::TArmed armed;
        sys::fault::BeforeEach(TCall::Open, [&](long) {
            const bool worker = std::this_thread::get_id() != passThread;
            onWorkers += worker;
            lastOnWorker = worker;
        });
        // Each file costs by the mode it was taken in, as the pass comes to its entry: in
        // flight where its file was open already (by a worker, or by the pass for a run it
        // took back), so that what the choice measures doesn't depend on how far ahead the
        // workers got. In flight, quick files lose by little (at most 1.5 times) or clearly.
        long opensBefore = 0;
        TTurnEachFile monitor([&](std::size_t entry) {
            const bool inFlight = sys::fault::Calls(TCall::Open) - opensBefore > long(entry);
            const std::chrono::nanoseconds quickInFlight = byLittle ? 3us : 12us;
            const std::chrono::nanoseconds cost =
                slow ? (inFlight ? 60us : 2000us) : (inFlight ? quickInFlight : 2us);
            gVirtualNanoseconds += std::chrono::nanoseconds(cost).count();
            return true;
        });
        TMapFiles files(rename, kMany);
        TMapFiles elsewhere(rename, kMany);
        // Each rename pass writes back the name that the one before it replaced.
        const auto pass = [&](TMapFiles &in) {
            onWorkers = 0;
            opensBefore = sys::fault::Calls(TCall::Open);
            if (rename) {
                const std::string held = in.items.RscName(0).substr(0, 3);
                RunRenamePass(in.items, held, held == "old" ? "new" : "old", &monitor);
            } else {
                RunDecorationPass(in.items, &monitor);
            }
            return onWorkers.load();
        };
        QVERIFY(pass(files) > 0); // tried, and lost
        QVERIFY(!lastOnWorker);
        const long triedAgain = pass(files);
        if (byLittle)
            QVERIFY(triedAgain > 0);
        else
            QCOMPARE(triedAgain, 0L);  // not so soon
        QVERIFY(pass(elsewhere) > 0); // another directory tries afresh
        slow = true;
        QVERIFY(pass(files) > kMany / 2);
    }

    // Slow files in flight go to each worker a few at a time: it opens them, telling the
    // system of each read, before it reads the first, so that their reads wait for the disk
    // together. The entries still change in index order, each with its own file's name,
    // whether the system takes the hints or refuses them; files one after the other are read
    // without a hint.
    void slowFilesAreOpenedTogetherThenRead_data()
    {
        QTest::addColumn<bool>("hintsRefused");
        QTest::newRow("hints taken") << false;
        QTest::newRow("hints refused") << true;
    }

    void slowFilesAreOpenedTogetherThenRead()
    {
        QFETCH(bool, hintsRefused);
        TMapFiles files(false);
        if (!ReadHintsPayIn(files.path))
            QSKIP("the temporary directory is not on a disk, where slow files are read together");
        const TFileOverlapScope chosen(TFileOverlap::WhenSlow);
        const TVirtualClock clock;
        const std::thread::id passThread = std::this_thread::get_id();
        const sys::fault::TArmed armed;
        SlowOpens(passThread);
        if (hintsRefused)
            sys::fault::Fail(TCall::Advise, 1, 10 * kFiles, EINVAL);
        // Each thread's calls in order: o an open, h a hint, r a read.
        std::mutex lock;
        std::map<std::thread::id, std::string> calls;
        const auto note = [&](char call) {
            const std::lock_guard held(lock);
            calls[std::this_thread::get_id()] += call;
        };
        sys::fault::BeforeEach(TCall::Advise, [&](long) { note('h'); });
        sys::fault::BeforeEach(TCall::Pread, [&](long) { note('r'); });
        std::vector<std::size_t> seen;
        TTurnEachFile monitor([&](std::size_t entry) {
            seen.push_back(entry);
            return true;
        });
        files.Pass(false, &monitor);

        QVERIFY(InIndexOrder(seen, kFiles));
        files.CheckDoneBefore(false, kFiles);
        QCOMPARE(sys::fault::Calls(TCall::Open), long(kFiles));
        QCOMPARE(sys::fault::Calls(TCall::Pread), long(kFiles));
        // The pass's own files have no hint; every worker's file has one, before its read.
        const std::string inTurn = calls[passThread];
        QVERIFY(!inTurn.empty());
        QCOMPARE(inTurn, std::string(inTurn.size(), 'r'));
        calls.erase(passThread);
        long hints = 0;
        std::size_t mostAhead = 0;
        for (const auto &[thread, sequence] : calls) {
            hints += std::count(sequence.begin(), sequence.end(), 'h');
            // The hints before a worker's first read are of files it opened together.
            mostAhead = std::max(mostAhead, sequence.find('r'));
            // Never more than four of a worker's files opened and not yet read: with at most
            // kMaxWorkers workers, the pass keeps no more than four times as many files open.
            long unread = 0;
            for (const char call : sequence) {
                unread += call == 'h' ? 1 : -1;
                QVERIFY2(unread <= 4, qPrintable(QString::number(unread)));
            }
        }
        QCOMPARE(hints, long(kFiles - inTurn.size()));
        QVERIFY2(mostAhead >= 2, qPrintable(QString::number(mostAhead)));
    }

    // A file that fails to open, or to be read, among slow files opened together: the pass
    // stops at it with the message one file after the other gives, wherever it is among
    // the files opened with it, and leaves no file open.
    void aFailureAmongFilesOpenedTogether_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("at");
        // Neighbours, so that one of them is the first a worker opens, one the last and
        // others between.
        for (const int at : {40, 41, 42, 43, 44}) {
            QTest::addRow("open fails at %d", at) << true << at;
            QTest::addRow("read %d fails", at) << false << at;
        }
    }

    void aFailureAmongFilesOpenedTogether()
    {
        QFETCH(bool, open);
        QFETCH(int, at);
        TMapFiles files(false);
        if (!ReadHintsPayIn(files.path))
            QSKIP("the temporary directory is not on a disk, where slow files are read together");
        const TFileOverlapScope chosen(TFileOverlap::WhenSlow);
        const TVirtualClock clock;
        const int descriptors = OpenDescriptorCount();
        const int threads = ThreadCount();
        const sys::fault::TArmed armed;
        SlowOpens(std::this_thread::get_id());
        std::string message;
        int k = at;
        if (open) {
            const THeldOpen holder(files.PathOf(k));
            message = MessageOf([&] { files.Pass(false); });
            QCOMPARE(Bytes(message), Bytes(EFOpenError(files.PathOf(k), EBUSY).what()));
        } else {
            // Of whichever file comes to be read then.
            sys::fault::FailNth(TCall::Pread, at, EIO);
            message = MessageOf([&] { files.Pass(false); });
            k = files.FirstUndone(false);
            QVERIFY(k < kFiles);
            QCOMPARE(Bytes(message), Bytes(EReadError(files.PathOf(k), EIO).what()));
        }
        QVERIFY(sys::fault::Calls(TCall::Advise) > 0);
        files.CheckDoneBefore(false, k);
        QCOMPARE(OpenDescriptorCount(), descriptors);
        QCOMPARE(ThreadCount(), threads);
    }

    // Files slow on a real clock bring the files in flight on their own, a few files into
    // the pass. (Which mode quick files take depends on the machine, so that they stay one
    // after the other is shown on virtual time, above.)
    void slowFilesBringFilesInFlight()
    {
        TMapFiles files(false, 40);
        const sys::fault::TArmed armed;
        for (long nth = 1; nth <= 4; ++nth)
            sys::fault::BeforeNth(TCall::Open, 1 + 4 * (nth - 1), [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
        const int threads = ThreadCount();
        int most = 0;
        TTurnEachFile monitor([&](std::size_t) {
            most = std::max(most, ThreadCount());
            return true;
        });
        files.Pass(false, &monitor);
        QVERIFY(most > threads);
        files.CheckDoneBefore(false, 40);
    }
};

QTEST_GUILESS_MAIN(TestOverlap)
#include "tst_overlap.moc"
