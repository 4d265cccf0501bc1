// Every system call that reading and writing a map file makes, made to fail in turn: each
// failure must be named in a clear message, leave no descriptor open, and leave every byte of
// every file as it was, except the field of the files that the pass had already done.

#include "MapDirectory.h"
#include "TestFiles.h"
#include "mapfile/RscField.h"
#include "maplist/Passes.h"
#include "maplist/RenameHistory.h"
#include "platform/Search.h"
#include "platform/posix/SysCalls.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using sys::fault::TCall;

namespace {

constexpr const char *kMasks = "*.map;*.sit";

struct TMapFile {
    const char *name;
    const char *rscName;
};
// Listed in this order.
const TMapFile kMapFiles[] = {{"a.map", "alpha"}, {"b.sit", "beta"}, {"c.map", "gamma"}};
constexpr std::size_t kFileCount = std::size(kMapFiles);
constexpr const char *kNewName = "new";

enum class TPass { Decoration, Rename };
// Lock: the kernel refuses every lease (as on a file system without leases), so the stream
// falls back to flock.
enum class THold { Lease, Lock };

const char *CallName(TCall call) {
    switch (call) {
    case TCall::Stat:
        return "stat";
    case TCall::Open:
        return "open";
    case TCall::Fstat:
        return "fstat";
    case TCall::SetLease:
        return "lease";
    case TCall::Flock:
        return "flock";
    case TCall::Pread:
        return "pread";
    case TCall::Pwrite:
        return "pwrite";
    case TCall::Close:
        return "close";
    case TCall::Ftruncate:
        return "ftruncate";
    case TCall::Advise:
        return "advise";
    }
    return "?";
}

const TCall kAllCalls[] = {TCall::Stat,  TCall::Open,  TCall::Fstat,  TCall::SetLease,
                           TCall::Flock, TCall::Pread, TCall::Pwrite, TCall::Close};

// The calls that one file costs, in order: exactly one open, then one read for the
// decoration, or for the rename one read (of the field it still holds) and one write, all
// under one hold. The stat before the open keeps devices and read-only files from being
// opened at all; the fstat after it also gives the file's identity, which the rename checks
// against the listed file's.
std::vector<TCall> CallsPerFile(TPass pass, THold hold) {
    std::vector<TCall> transfers{TCall::Pread};
    if (pass == TPass::Rename)
        transfers.push_back(TCall::Pwrite);
    std::vector<TCall> calls{TCall::Stat, TCall::Open, TCall::Fstat, TCall::SetLease};
    if (hold == THold::Lock)
        calls.push_back(TCall::Flock);
    calls.insert(calls.end(), transfers.begin(), transfers.end());
    // The close ends the hold too.
    calls.push_back(TCall::Close);
    return calls;
}

long PerFile(const std::vector<TCall> &sequence, TCall call) {
    return std::count(sequence.begin(), sequence.end(), call);
}

// What a failure of one call does to the pass.
// A failed pwrite is followed by one that puts the field back (PutBackFailure), a failed
// close is not.
enum class TOutcome { None, OpenFailure, ReadFailure, WriteFailure, PutBackFailure };

TOutcome OutcomeOf(TPass pass, TCall call) {
    switch (call) {
    case TCall::Stat:
    case TCall::Open:
    case TCall::Fstat:
    case TCall::SetLease:
    case TCall::Flock:
        return TOutcome::OpenFailure;
    case TCall::Pread:
        return TOutcome::ReadFailure;
    case TCall::Pwrite:
        return TOutcome::PutBackFailure;
    case TCall::Close:
        // After a read nothing read is affected; after a write the bytes may not have arrived.
        return pass == TPass::Rename ? TOutcome::WriteFailure : TOutcome::None;
    case TCall::Ftruncate:
    case TCall::Advise:
        return TOutcome::None;
    }
    return TOutcome::None;
}

std::string Expected(TOutcome outcome, const std::string &path, int error) {
    switch (outcome) {
    case TOutcome::None:
        return {};
    case TOutcome::OpenFailure:
        return OpenFailure(path, error);
    case TOutcome::ReadFailure:
        return ReadFailure(path, error);
    case TOutcome::WriteFailure:
        return WriteFailure(path, error);
    case TOutcome::PutBackFailure:
        return RenameWriteFailure(path, error, true);
    }
    return {};
}

void RefuseEveryLease(THold hold, int error = EINVAL) {
    if (hold == THold::Lock)
        sys::fault::Fail(TCall::SetLease, 1, LONG_MAX, error);
}

// Three map files, listed, and decorated when the pass under test is the rename.
class TFixture {
public:
    explicit TFixture(TPass pass) {
        for (const TMapFile &file : kMapFiles)
            MakeMapFileNamed(directory, file.name, file.rscName);
        before = SnapshotFiles(directory);
        items.Assign(directory, FindFiles(directory, kMasks));
        if (pass == TPass::Rename)
            RunDecorationPass(items);
    }

    std::string Path(std::size_t index) const { return directory + "/" + kMapFiles[index].name; }

    std::string Run(TPass pass) {
        return MessageOf([&] {
            if (pass == TPass::Decoration)
                RunDecorationPass(items);
            else
                RunRenamePass(items, "", kNewName);
        });
    }

    QTemporaryDir temporary;
    const std::string directory = temporary.path().toStdString();
    std::map<std::string, std::string> before;
    TFileItems items;
};

// Checks the list and the files after a pass that stopped at file stoppedAt (kFileCount: it
// did not stop). closeFailed: the stopping file's write went through but its close failed, so
// it may hold either field, though never a mix.
void VerifyStoppedAt(TFixture &fixture, TPass pass, std::size_t stoppedAt,
                     bool closeFailed = false) {
    const auto now = SnapshotFiles(fixture.directory);
    QCOMPARE(now.size(), kFileCount);
    for (std::size_t i = 0; i < kFileCount; ++i) {
        const std::string name = kMapFiles[i].name;
        const bool done = i < stoppedAt;
        if (pass == TPass::Decoration) {
            QCOMPARE(fixture.items.IsDecorated(i), done);
            QCOMPARE(fixture.items.RscName(i), std::string(done ? kMapFiles[i].rscName : ""));
            QCOMPARE(now.at(name), fixture.before.at(name));
            continue;
        }
        QCOMPARE(fixture.items.RscName(i), std::string(done ? kNewName : kMapFiles[i].rscName));
        const TFileState state = StateOf(now.at(name), fixture.before.at(name), kNewName);
        if (done)
            QCOMPARE(state, TFileState::New);
        else if (i == stoppedAt && closeFailed)
            QVERIFY2(state != TFileState::Damaged, name.c_str());
        else
            QCOMPARE(state, TFileState::Old);
    }
}

} // namespace

Q_DECLARE_METATYPE(TPass)
Q_DECLARE_METATYPE(THold)
Q_DECLARE_METATYPE(TCall)

class TestFaultInjection : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { sys::fault::Disarm(); }

    // The enumeration below relies on these sequences; they are also the cost floor.
    void eachFileCostsOneOpenAndOneTransfer_data() { AddPassAndHoldRows(); }
    void eachFileCostsOneOpenAndOneTransfer() {
        QFETCH(TPass, pass);
        QFETCH(THold, hold);
        TFixture fixture(pass);
        sys::fault::TArmed armed;
        RefuseEveryLease(hold);
        QCOMPARE(fixture.Run(pass), std::string());
        const auto sequence = CallsPerFile(pass, hold);
        for (TCall call : kAllCalls) {
            const long expected = PerFile(sequence, call) * static_cast<long>(kFileCount);
            QVERIFY2(sys::fault::Calls(call) == expected, CallName(call));
        }
    }

    // Every call of every file of both passes, under either kind of hold, fails once.
    void everyCallFailingOnce_data() {
        QTest::addColumn<TPass>("pass");
        QTest::addColumn<THold>("hold");
        QTest::addColumn<TCall>("call");
        QTest::addColumn<long>("nth");
        for (TPass pass : {TPass::Decoration, TPass::Rename})
            for (THold hold : {THold::Lease, THold::Lock}) {
                const auto sequence = CallsPerFile(pass, hold);
                for (TCall call : kAllCalls)
                    for (long nth = 1; nth <= PerFile(sequence, call) * long(kFileCount); ++nth)
                        QTest::addRow("%s %s %s#%ld", PassName(pass), HoldName(hold),
                                      CallName(call), nth)
                            << pass << hold << call << nth;
            }
    }
    void everyCallFailingOnce() {
        QFETCH(TPass, pass);
        QFETCH(THold, hold);
        QFETCH(TCall, call);
        QFETCH(long, nth);
        TFixture fixture(pass);
        const long perFile = PerFile(CallsPerFile(pass, hold), call);
        const auto file = static_cast<std::size_t>((nth - 1) / perFile);
        const TOutcome outcome = OutcomeOf(pass, call);

        const int descriptors = OpenDescriptorCount();
        std::string message;
        long opens = 0;
        {
            sys::fault::TArmed armed;
            RefuseEveryLease(hold);
            sys::fault::FailNth(call, nth, EIO);
            message = fixture.Run(pass);
            opens = sys::fault::Calls(TCall::Open);
        }
        QCOMPARE(OpenDescriptorCount(), descriptors);
        QCOMPARE(message, Expected(outcome, fixture.Path(file), EIO));
        // A file whose stat fails is not opened: only the files before it were.
        if (call == TCall::Stat)
            QCOMPARE(opens, long(file));
        const bool stopped = outcome != TOutcome::None;
        VerifyStoppedAt(fixture, pass, stopped ? file : kFileCount, call == TCall::Close);
    }

    // Between the stat that clears b.sit and its open, the name comes to mean something else.
    // The open must see it and refuse, write nothing anywhere, and stop the pass there.
    void fileChangedBetweenStatAndOpen_data() {
        QTest::addColumn<TPass>("pass");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason"); // empty: the pass goes through
        const QString replaced = QStringLiteral("The file was replaced while it was being opened");
        const QString notRegular = QStringLiteral("Not a regular file");
        const std::pair<const char *, QString> changes[] = {
            {"another regular file", replaced},
            {"link to another regular file", replaced},
            {"link to /dev/null", notRegular},
            {"link to /dev/zero", notRegular},
            // Likely to get the inode number that b.sit had: the type tells it apart.
            {"fifo", notRegular}};
        for (TPass pass : {TPass::Decoration, TPass::Rename})
            for (const auto &[change, reason] : changes)
                QTest::addRow("%s: %s", PassName(pass), change)
                    << pass << QString(change) << reason;
        QTest::newRow("decoration: made read-only")
            << TPass::Decoration << "read-only" << QString();
        QTest::newRow("rename: made read-only")
            << TPass::Rename << "read-only" << QString::fromLocal8Bit(std::strerror(EACCES));
    }
    void fileChangedBetweenStatAndOpen() {
        QFETCH(TPass, pass);
        QFETCH(QString, change);
        QFETCH(QString, reason);
        TFixture fixture(pass);
        const std::string path = fixture.Path(1);
        QTemporaryDir elsewhere;
        const std::string other =
            MakeMapFileNamed(elsewhere.path().toStdString(), "other.map", "other");
        const std::string otherBytes = ReadWholeFile(other);

        bool changed = false;
        const auto changeIt = [&] {
            if (change == "read-only") {
                changed = chmod(path.c_str(), 0444) == 0;
                return;
            }
            changed = unlink(path.c_str()) == 0;
            if (change == "another regular file")
                changed = changed && rename(other.c_str(), path.c_str()) == 0;
            else if (change.startsWith("link to /dev/"))
                changed =
                    changed && symlink(change.mid(8).toLocal8Bit().constData(), path.c_str()) == 0;
            else if (change == "link to another regular file")
                changed = changed && symlink(other.c_str(), path.c_str()) == 0;
            else if (change == "fifo")
                changed = changed && mkfifo(path.c_str(), 0644) == 0;
        };

        const TCall transfer = pass == TPass::Decoration ? TCall::Pread : TCall::Pwrite;
        const int descriptors = OpenDescriptorCount();
        std::string message;
        long transfers = 0;
        {
            sys::fault::TArmed armed;
            sys::fault::BeforeNth(TCall::Open, 2, changeIt);
            message = fixture.Run(pass);
            transfers = sys::fault::Calls(transfer);
        }
        QVERIFY(changed);
        QCOMPARE(OpenDescriptorCount(), descriptors);
        const bool stops = !reason.isEmpty();
        QCOMPARE(message, stops ? "Cannot open file \"" + path + "\". " + reason.toStdString()
                                : std::string());
        QCOMPARE(transfers, stops ? 1L : long(kFileCount));

        // What took b.sit's name is as it was made.
        struct stat status = {};
        QCOMPARE(lstat(path.c_str(), &status), 0);
        if (change == "another regular file")
            QCOMPARE(ReadWholeFile(path), otherBytes);
        else if (change == "link to another regular file")
            QVERIFY(S_ISLNK(status.st_mode) && ReadWholeFile(other) == otherBytes);
        else if (change.startsWith("link"))
            QVERIFY(S_ISLNK(status.st_mode));
        else if (change == "fifo")
            QVERIFY(S_ISFIFO(status.st_mode));
        // With b.sit back as it was, the others and the list are checked as after any stop.
        if (change != "read-only") {
            QCOMPARE(unlink(path.c_str()), 0);
            WriteWholeFile(path, fixture.before.at("b.sit"));
        }
        VerifyStoppedAt(fixture, pass, stops ? 1 : kFileCount);
    }

    // How the stream reads the refusals of lease and lock: some mean "use the next best
    // hold", one means "held open elsewhere", the rest are open failures. Where neither hold
    // can be had at all, reading goes on without one and says nothing, but a write is refused
    // at the first file, naming both refusals.
    void holdRefusals_data() {
        QTest::addColumn<int>("leaseError");
        QTest::addColumn<int>("lockError"); // 0: the lock is granted
        QTest::addColumn<int>("reported");  // 0: the passes go through
        QTest::addColumn<bool>("noHold");   // neither hold: only the rename is refused
        QTest::newRow("lease not ours to take, lock") << EACCES << 0 << 0 << false;
        QTest::newRow("leases unsupported, lock") << EINVAL << 0 << 0 << false;
        QTest::newRow("no lease left, lock") << ENOLCK << 0 << 0 << false;
        QTest::newRow("lease: held open elsewhere") << EAGAIN << 0 << EBUSY << false;
        QTest::newRow("lease: not permitted") << EPERM << 0 << EPERM << false;
        QTest::newRow("lease: out of memory") << ENOMEM << 0 << ENOMEM << false;
        QTest::newRow("lock: held elsewhere") << EINVAL << EWOULDBLOCK << EBUSY << false;
        QTest::newRow("lock: input/output error") << EINVAL << EIO << EIO << false;
        QTest::newRow("no hold: no locks left") << EINVAL << ENOLCK << 0 << true;
        QTest::newRow("no hold: lock unsupported") << EINVAL << EOPNOTSUPP << 0 << true;
        QTest::newRow("no hold: another's file, no lock") << EACCES << EOPNOTSUPP << 0 << true;
        QTest::newRow("no hold: NFS, read-only descriptor") << EINVAL << EBADF << 0 << true;
    }
    void holdRefusals() {
        QFETCH(int, leaseError);
        QFETCH(int, lockError);
        QFETCH(int, reported);
        QFETCH(bool, noHold);
        TFixture fixture(TPass::Decoration);
        const int descriptors = OpenDescriptorCount();
        sys::fault::TArmed armed;
        sys::fault::Fail(TCall::SetLease, 1, LONG_MAX, leaseError);
        if (lockError != 0)
            sys::fault::Fail(TCall::Flock, 1, LONG_MAX, lockError);

        QCOMPARE(fixture.Run(TPass::Decoration),
                 reported ? OpenFailure(fixture.Path(0), reported) : std::string());
        if (reported) {
            VerifyStoppedAt(fixture, TPass::Decoration, 0);
        } else if (noHold) {
            const std::string why = "This file system can't hold the file exclusively (lease: " +
                                    std::string(std::strerror(leaseError)) + "; flock: " +
                                    std::strerror(lockError) + ")";
            QCOMPARE(fixture.Run(TPass::Rename),
                     "Cannot open file \"" + fixture.Path(0) + "\". " + why);
            VerifyStoppedAt(fixture, TPass::Rename, 0);
        } else {
            QCOMPARE(fixture.Run(TPass::Rename), std::string());
            VerifyStoppedAt(fixture, TPass::Rename, kFileCount);
        }
        QCOMPARE(OpenDescriptorCount(), descriptors);
    }

    // An interrupted call is made again and the pass goes on as if nothing had happened.
    void interruptedCallsAreRepeated_data() {
        QTest::addColumn<TPass>("pass");
        QTest::addColumn<THold>("hold");
        QTest::addColumn<TCall>("call");
        QTest::addColumn<long>("extraCalls");
        for (TPass pass : {TPass::Decoration, TPass::Rename}) {
            const TCall transfer = pass == TPass::Decoration ? TCall::Pread : TCall::Pwrite;
            const std::pair<THold, TCall> cases[] = {
                {THold::Lease, TCall::Stat},     {THold::Lease, TCall::Open},
                {THold::Lease, TCall::SetLease}, {THold::Lock, TCall::Flock},
                {THold::Lease, transfer},        {THold::Lease, TCall::Close}};
            for (const auto &[hold, call] : cases)
                // Linux has closed the descriptor even when close reports EINTR: never again.
                QTest::addRow("%s %s %s", PassName(pass), HoldName(hold), CallName(call))
                    << pass << hold << call << (call == TCall::Close ? 0L : 1L);
        }
    }
    void interruptedCallsAreRepeated() {
        QFETCH(TPass, pass);
        QFETCH(THold, hold);
        QFETCH(TCall, call);
        QFETCH(long, extraCalls);
        TFixture fixture(pass);
        const int descriptors = OpenDescriptorCount();
        sys::fault::TArmed armed;
        RefuseEveryLease(hold);
        sys::fault::FailNth(call, 2, EINTR);
        QCOMPARE(fixture.Run(pass), std::string());
        VerifyStoppedAt(fixture, pass, kFileCount);
        const long clean = PerFile(CallsPerFile(pass, hold), call) * long(kFileCount);
        QCOMPARE(sys::fault::Calls(call), clean + extraCalls);
        QCOMPARE(OpenDescriptorCount(), descriptors);
    }

    // The system may move fewer bytes than asked; the rest follows in a further call.
    void shortTransfersAreCompleted_data() {
        QTest::addColumn<TPass>("pass");
        QTest::addColumn<qsizetype>("moved");
        for (TPass pass : {TPass::Decoration, TPass::Rename})
            for (qsizetype moved : {1, 5})
                QTest::addRow("%s, %lld bytes first", PassName(pass), static_cast<long long>(moved))
                    << pass << moved;
    }
    void shortTransfersAreCompleted() {
        QFETCH(TPass, pass);
        QFETCH(qsizetype, moved);
        const TCall transfer = pass == TPass::Decoration ? TCall::Pread : TCall::Pwrite;
        TFixture fixture(pass);
        sys::fault::TArmed armed;
        sys::fault::ShortenNth(transfer, 2, static_cast<std::size_t>(moved));
        QCOMPARE(fixture.Run(pass), std::string());
        VerifyStoppedAt(fixture, pass, kFileCount);
        QCOMPARE(sys::fault::Calls(transfer), long(kFileCount) + 1);
    }

    // Part of the field written, then the disk is full: the pass names the file and stops.
    // The file keeps the part that reached it; nothing outside the field changes.
    // The field is put back after the failure, so the file is as it was.
    void shortWriteThenFailureIsReported() {
        TFixture fixture(TPass::Rename);
        const int descriptors = OpenDescriptorCount();
        std::string message;
        {
            sys::fault::TArmed armed;
            sys::fault::ShortenNth(TCall::Pwrite, 2, 5);
            sys::fault::FailNth(TCall::Pwrite, 3, ENOSPC);
            message = fixture.Run(TPass::Rename);
        }
        QCOMPARE(message, RenameWriteFailure(fixture.Path(1), ENOSPC, true));
        QCOMPARE(OpenDescriptorCount(), descriptors);

        const auto now = SnapshotFiles(fixture.directory);
        QCOMPARE(StateOf(now.at("a.map"), fixture.before.at("a.map"), kNewName), TFileState::New);
        QCOMPARE(now.at("b.sit"), fixture.before.at("b.sit"));
        QCOMPARE(now.at("c.map"), fixture.before.at("c.map"));
        QCOMPARE(fixture.items.RscName(1), std::string("beta"));
        QCOMPARE(fixture.items.RscName(2), std::string("gamma"));
    }

    // A write that the system accepts without moving a byte would otherwise loop for ever.
    void writeThatMovesNothingIsReported() {
        TFixture fixture(TPass::Rename);
        sys::fault::TArmed armed;
        sys::fault::ShortenNth(TCall::Pwrite, 2, 0);
        QCOMPARE(fixture.Run(TPass::Rename), RenameWriteFailure(fixture.Path(1), EIO, true));
        VerifyStoppedAt(fixture, TPass::Rename, 1);
    }

    // A write cut short after k bytes, then failing, and the field's put-back failing too:
    // the file holds the new name's first k bytes over the old field. The next press knows
    // it for its own and finishes it; an undo restores it byte for byte.
    void aWriteCutShortIsFinishedOrTakenBack_data() {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<int>("k");
        QTest::addColumn<bool>("putBackFails");
        QTest::addColumn<bool>("takeBack");
        const std::pair<const char *, const char *> names[] = {
            {"abcdef", "xy"}, {"abcdef", "uvwxyz"}, {"ab", "longername"}};
        for (const auto &[oldName, newName] : names) {
            const int stored = int(std::strlen(newName)) + 5;
            for (int k = 1; k < stored; ++k) {
                QTest::addRow("%s to %s, %d bytes, pressed again", oldName, newName, k)
                    << oldName << newName << k << true << false;
                QTest::addRow("%s to %s, %d bytes, taken back", oldName, newName, k)
                    << oldName << newName << k << true << true;
                QTest::addRow("%s to %s, %d bytes, put back", oldName, newName, k)
                    << oldName << newName << k << false << false;
            }
        }
    }
    void aWriteCutShortIsFinishedOrTakenBack() {
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(int, k);
        QFETCH(bool, putBackFails);
        QFETCH(bool, takeBack);
        const std::string oldRsc = oldName.toStdString(), newRsc = newName.toStdString();
        QTemporaryDir temporary;
        const std::string directory = temporary.path().toStdString();
        for (const char *name : {"a.map", "b.map", "c.map"})
            MakeMapFileNamed(directory, name, oldRsc);
        const auto before = SnapshotFiles(directory);
        TFileItems items;
        items.Assign(directory, FindFiles(directory, kMasks));
        RunDecorationPass(items);
        TRenameHistory history;
        const std::string c = directory + "/c.map";
        {
            sys::fault::TArmed armed;
            // a and b take one write each; c's is cut short, then fails.
            sys::fault::ShortenNth(TCall::Pwrite, 3, std::size_t(k));
            sys::fault::FailNth(TCall::Pwrite, 4, EIO);
            if (putBackFails)
                sys::fault::FailNth(TCall::Pwrite, 5, EIO);
            QCOMPARE(MessageOf([&] { RunRenamePass(items, oldRsc, newRsc, nullptr, &history); }),
                     RenameWriteFailure(c, EIO, !putBackFails));
        }
        std::string torn = before.at("c.map");
        if (putBackFails)
            torn.replace(kRscFieldOffset, std::size_t(k), (newRsc + ".rsc").append(1, '\0'), 0,
                         std::size_t(k));
        QCOMPARE(SnapshotFiles(directory).at("c.map"), torn);
        QCOMPARE(items.RscName(2), oldRsc);

        if (takeBack) {
            QVERIFY(RunUndoPass(items, history));
            QCOMPARE(SnapshotFiles(directory), before);
            QCOMPARE(items.RscName(2), oldRsc);
            return;
        }
        RunRenamePass(items, oldRsc, newRsc, nullptr, &history);
        const auto now = SnapshotFiles(directory);
        for (const char *name : {"a.map", "b.map", "c.map"})
            QCOMPARE(StateOf(now.at(name), before.at(name), newRsc), TFileState::New);
        // Both presses are taken back, to the bytes before the first.
        QVERIFY(RunUndoPass(items, history));
        QVERIFY(RunUndoPass(items, history));
        QCOMPARE(SnapshotFiles(directory), before);
    }

    void shortReadThenFailureIsReported() {
        TFixture fixture(TPass::Decoration);
        const int descriptors = OpenDescriptorCount();
        sys::fault::TArmed armed;
        sys::fault::ShortenNth(TCall::Pread, 2, 5);
        sys::fault::FailNth(TCall::Pread, 3, EIO);
        QCOMPARE(fixture.Run(TPass::Decoration), ReadFailure(fixture.Path(1), EIO));
        VerifyStoppedAt(fixture, TPass::Decoration, 1);
        QCOMPARE(OpenDescriptorCount(), descriptors);
    }

private:
    static const char *PassName(TPass pass) {
        return pass == TPass::Decoration ? "decoration" : "rename";
    }
    static const char *HoldName(THold hold) { return hold == THold::Lease ? "lease" : "lock"; }

    static void AddPassAndHoldRows() {
        QTest::addColumn<TPass>("pass");
        QTest::addColumn<THold>("hold");
        for (TPass pass : {TPass::Decoration, TPass::Rename})
            for (THold hold : {THold::Lease, THold::Lock})
                QTest::addRow("%s %s", PassName(pass), HoldName(hold)) << pass << hold;
    }
};

QTEST_GUILESS_MAIN(TestFaultInjection)
#include "tst_faultinjection.moc"
