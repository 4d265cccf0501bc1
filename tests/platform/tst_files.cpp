// The POSIX file stream where only POSIX shows it: what is refused from its status alone,
// leases and locks against other processes, mode bits for every user, SIGIO and SIGXFSZ.

#include "platform/Files.h"
#include "platform/posix/SysCalls.h"

#include "ChildProcess.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QTest {
// Shows both texts, with their bytes escaped, when a comparison fails.
template <> inline char *toString(const std::string &text)
{
    return toString(QByteArray::fromStdString(text));
}
} // namespace QTest

Q_DECLARE_METATYPE(TFileAccess)
Q_DECLARE_METATYPE(THeldOpen::Mode)

namespace {

std::string Path(const QTemporaryDir &dir, const char *name)
{
    return dir.path().toStdString() + "/" + name;
}

std::string OpenFailureText(const std::string &path, const std::string &reason)
{
    return "Cannot open file \"" + path + "\". " + reason;
}

// Opens and closes a stream on path and gives the open failure's message ("" when the open
// succeeded). A descriptor left behind by the attempt turns into a message of its own, so an
// exact comparison catches both.
std::string OpenMessage(const std::string &path, TFileAccess access)
{
    const int before = OpenDescriptorCount();
    std::string message;
    try {
        TFileStream stream(path, access);
    } catch (const EFOpenError &error) {
        message = error.what();
    }
    if (OpenDescriptorCount() != before)
        message += " [a descriptor was left open]";
    return message;
}

// OpenMessage, with " [opened]" added when the attempt made an open at all.
std::string OpenMessageCountingOpens(const std::string &path, TFileAccess access)
{
    const sys::fault::TArmed armed;
    std::string message = OpenMessage(path, access);
    if (sys::fault::Calls(sys::fault::TCall::Open) != 0)
        message += " [opened]";
    return message;
}

// Hands a message on as an exception, for code that runs in a child and reports that way.
void RaiseIfAny(const std::string &message)
{
    if (!message.empty())
        throw std::runtime_error(message);
}

volatile sig_atomic_t childEnded = 0;
void NoteChildEnded(int) { childEnded = 1; }

bool Readable(int fd)
{
    pollfd waiting = {fd, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0;
}

} // namespace

class TestFiles : public QObject {
    Q_OBJECT

private slots:
    void failedOpensLeaveNothingOpen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<TFileAccess>("access");
        QTest::addColumn<QString>("reason");

        const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
        const QString isDirectory = QString::fromLocal8Bit(std::strerror(EISDIR));
        const QString notRegular = QStringLiteral("Not a regular file");
        struct TRow {
            const char *kind;
            QString reason;
        };
        for (const TRow &row :
             {TRow{"missing file", missing}, TRow{"broken link", missing},
              TRow{"directory", isDirectory}, TRow{"fifo", notRegular},
              TRow{"link to /dev/null", notRegular}, TRow{"link to /dev/zero", notRegular}}) {
            QTest::addRow("%s, read", row.kind) << row.kind << TFileAccess::Read << row.reason;
            QTest::addRow("%s, read-write", row.kind)
                << row.kind << TFileAccess::ReadWrite << row.reason;
        }
    }

    // Anything but a regular file is refused from its status alone: never opened (opening a
    // device can do things of its own, a FIFO without a writer could block), nothing created.
    void failedOpensLeaveNothingOpen()
    {
        QFETCH(QString, kind);
        QFETCH(TFileAccess, access);
        QFETCH(QString, reason);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = Path(dir, "x.map");
        if (kind == "broken link")
            QCOMPARE(symlink(Path(dir, "gone.map").c_str(), path.c_str()), 0);
        else if (kind == "directory")
            QCOMPARE(mkdir(path.c_str(), 0755), 0);
        else if (kind == "fifo")
            QCOMPARE(mkfifo(path.c_str(), 0644), 0);
        else if (kind.startsWith("link to /dev/"))
            QCOMPARE(symlink(kind.mid(8).toLocal8Bit().constData(), path.c_str()), 0);

        QCOMPARE(OpenMessageCountingOpens(path, access),
                 OpenFailureText(path, reason.toStdString()));

        struct stat status = {};
        if (kind == "missing file")
            QCOMPARE(lstat(path.c_str(), &status), -1);
        if (kind == "broken link")
            QCOMPARE(lstat(Path(dir, "gone.map").c_str(), &status), -1);
    }

    void openFailsWhileAnotherProcessHasTheFileOpen_data()
    {
        QTest::addColumn<THeldOpen::Mode>("theirs");
        QTest::addColumn<TFileAccess>("ours");
        QTest::newRow("they read, we read") << THeldOpen::Mode::Read << TFileAccess::Read;
        QTest::newRow("they read, we write") << THeldOpen::Mode::Read << TFileAccess::ReadWrite;
        QTest::newRow("they write, we read") << THeldOpen::Mode::ReadWrite << TFileAccess::Read;
        QTest::newRow("they write, we write")
            << THeldOpen::Mode::ReadWrite << TFileAccess::ReadWrite;
    }

    void openFailsWhileAnotherProcessHasTheFileOpen()
    {
        QFETCH(THeldOpen::Mode, theirs);
        QFETCH(TFileAccess, ours);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!LeasesWorkIn(dir.path().toStdString()))
            QSKIP("this file system grants no leases, so a plain open elsewhere can't be seen");
        const std::string path = MakeMapFileNamed(dir.path().toStdString(), "x.map", "abc");
        const std::string before = ReadWholeFile(path);
        {
            const THeldOpen held(path, theirs);
            QCOMPARE(OpenMessage(path, ours), OpenFailureText(path, std::strerror(EBUSY)));
        }
        QCOMPARE(OpenMessage(path, ours), std::string());
        QCOMPARE(ReadWholeFile(path), before);
    }

    void streamWeHoldKeepsOtherStreamsOut_data()
    {
        QTest::addColumn<TFileAccess>("ours");
        QTest::addColumn<TFileAccess>("theirs");
        QTest::newRow("we read, they read") << TFileAccess::Read << TFileAccess::Read;
        QTest::newRow("we read, they write") << TFileAccess::Read << TFileAccess::ReadWrite;
        QTest::newRow("we write, they read") << TFileAccess::ReadWrite << TFileAccess::Read;
        QTest::newRow("we write, they write") << TFileAccess::ReadWrite << TFileAccess::ReadWrite;
    }

    // Two copies of the program: the second one's open fails while the first holds the file,
    // whether the first holds it by lease or, where leases are not to be had, by lock, and
    // succeeds as soon as the first has closed it, by Close or by the stream's end.
    void streamWeHoldKeepsOtherStreamsOut()
    {
        QFETCH(TFileAccess, ours);
        QFETCH(TFileAccess, theirs);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = MakeMapFileNamed(dir.path().toStdString(), "x.map", "abc");
        const auto theirOpen = [&] {
            return MessageInChild([&] { RaiseIfAny(OpenMessage(path, theirs)); });
        };
        {
            TFileStream held(path, ours);
            QCOMPARE(theirOpen(), OpenFailureText(path, std::strerror(EBUSY)));
            held.Close();
            QCOMPARE(theirOpen(), std::string());
        }
        {
            const TFileStream held(path, ours);
            QCOMPARE(theirOpen(), OpenFailureText(path, std::strerror(EBUSY)));
        }
        QCOMPARE(theirOpen(), std::string());
    }

    // Another program that opens the file without asking for no-wait breaks our lease: the
    // kernel signals us with SIGIO (by default fatal) and holds its open until we let go.
    void openerWaitsForUsAndItsLeaseBreakDoesNotKillUs()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!LeasesWorkIn(dir.path().toStdString()))
            QSKIP("this file system grants no leases, so no open waits for us");
        const std::string path = MakeMapFileNamed(dir.path().toStdString(), "x.map", "abc");

        auto stream = std::make_unique<TFileStream>(path, TFileAccess::ReadWrite);
        int opened[2];
        QCOMPARE(pipe2(opened, O_CLOEXEC), 0);

        struct sigaction noteChild = {};
        noteChild.sa_handler = NoteChildEnded;
        sigemptyset(&noteChild.sa_mask);
        struct sigaction previousChild = {};
        sigaction(SIGCHLD, &noteChild, &previousChild);
        childEnded = 0;
        sigset_t breakOrEnd, previousMask;
        sigemptyset(&breakOrEnd);
        sigaddset(&breakOrEnd, SIGIO);
        sigaddset(&breakOrEnd, SIGCHLD);
        sigprocmask(SIG_BLOCK, &breakOrEnd, &previousMask);

        const pid_t pid = fork();
        if (pid == 0) {
            // Only the pipe stays: the stream's descriptor, inherited, would be ours.
            close_range(3, static_cast<unsigned>(opened[1]) - 1, 0);
            close_range(static_cast<unsigned>(opened[1]) + 1, ~0U, 0);
            const char answer = open(path.c_str(), O_RDONLY) >= 0 ? 'y' : 'n';
            _exit(write(opened[1], &answer, 1) == 1 ? 0 : 1);
        }
        close(opened[1]);
        if (pid < 0) {
            sigprocmask(SIG_SETMASK, &previousMask, nullptr);
            sigaction(SIGCHLD, &previousChild, nullptr);
            QFAIL("fork failed");
        }

        // Returns once a handler has run: the stream's for SIGIO, or ours for the child's end.
        sigsuspend(&previousMask);
        const bool endedWhileHeld = childEnded != 0;
        const bool openedWhileHeld = Readable(opened[0]);

        stream.reset();
        char answer = 'n';
        while (read(opened[0], &answer, 1) < 0 && errno == EINTR) {
        }
        close(opened[0]);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        sigaction(SIGCHLD, &previousChild, nullptr);

        QVERIFY2(!endedWhileHeld && !openedWhileHeld, "the other open did not wait for us");
        QCOMPARE(answer, 'y');
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    void readOnlyFileCanBeReadButNotOpenedForWriting_data()
    {
        QTest::addColumn<bool>("asNobody");
        // Root, when the tests run as root (the kernel would let it past the mode bits).
        QTest::newRow("as this process") << false;
        QTest::newRow("as user nobody") << true;
    }

    // Mode bits that let nobody write a file hold for everyone, root too: such a file is read
    // but never opened for writing.
    void readOnlyFileCanBeReadButNotOpenedForWriting()
    {
        QFETCH(bool, asNobody);
        if (asNobody) {
            if (geteuid() != 0 || !CanDropPrivileges())
                QSKIP("not root, so the other row already runs unprivileged");
            try {
                MessageAsUnprivileged([] {});
            } catch (const std::runtime_error &) {
                QSKIP("can't become user nobody here");
            }
        }
        const auto asUser = [asNobody](const std::function<void()> &work) {
            if (asNobody)
                return MessageAsUnprivileged(work);
            try {
                work();
            } catch (const std::exception &error) {
                return std::string(error.what());
            }
            return std::string();
        };

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const std::string path = MakeMapFileNamed(dir.path().toStdString(), "x.map", "abc");
        QCOMPARE(chmod(path.c_str(), 0444), 0);
        const std::string before = ReadWholeFile(path);

        static const std::string unreachable = "unreachable";
        if (asUser([&] {
                if (access(path.c_str(), R_OK) != 0)
                    throw std::runtime_error(unreachable);
            }) == unreachable)
            QSKIP("user nobody can't reach the temporary directory");

        // Reading works, through the lock that stands in for a lease we may not take.
        QCOMPARE(asUser([&] { RaiseIfAny(OpenMessage(path, TFileAccess::Read)); }),
                 std::string());

        const std::string writeMessage = asUser([&] {
            throw std::runtime_error(OpenMessageCountingOpens(path, TFileAccess::ReadWrite));
        });
        QCOMPARE(writeMessage, OpenFailureText(path, std::strerror(EACCES)));
        QCOMPARE(ReadWholeFile(path), before);
    }

    // Hints of reads to come are made only where the files come from a disk through the
    // system's cache: not in memory (tmpfs, /proc), nor where the directory can't be held.
    // The temporary directory counts as on a disk when the device it is on is a block device.
    void readHintsPayOnlyOnADisk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        struct stat status = {};
        QCOMPARE(stat(dir.path().toLocal8Bit().constData(), &status), 0);
        const std::string device = "/sys/dev/block/" + std::to_string(major(status.st_dev)) +
                                   ":" + std::to_string(minor(status.st_dev));
        const bool onBlockDevice = access(device.c_str(), F_OK) == 0;
        QCOMPARE(TDirectoryHold(dir.path().toStdString()).ReadHintsPay(), onBlockDevice);
        QVERIFY(!TDirectoryHold("/proc").ReadHintsPay());
        QVERIFY(!TDirectoryHold(dir.path().toStdString() + "/missing").ReadHintsPay());
        struct stat shm = {};
        if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode))
            QVERIFY(!TDirectoryHold("/dev/shm").ReadHintsPay());
    }

    // A write past the file-size limit would raise SIGXFSZ, whose default action ends the
    // program; it must come back as a write error instead. The limit is set in a child so
    // that it binds nothing else.
    void writePastTheFileSizeLimitIsAnErrorNotTheEnd()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = MakeMapFile(dir.path().toStdString(), "x.map", {}, 100);
        const std::string expected =
            "Cannot write file \"" + path + "\". " + std::strerror(EFBIG);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const rlimit limit = {200, 200};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(3);
            try {
                TFileStream stream(path, TFileAccess::ReadWrite);
                stream.Seek(288);
                stream.Write("abc.rsc", 8);
                stream.Close();
            } catch (const EWriteError &error) {
                _exit(error.what() == expected ? 0 : 1);
            }
            _exit(2);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(!WIFSIGNALED(status), "the write ended the process");
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(ReadWholeFile(path).size(), std::size_t{100});
    }
};

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
