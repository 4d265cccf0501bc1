// What a file system may refuse us, on real mounts of the latency file system: one that has
// no flock (MAPRSC_NOFLOCK_MOUNT), and a share that loses writes and says so only at the
// flush of the close (MAPRSC_WRITEBACK_MOUNT). Each names a fixture directory with the mount
// at mnt/ and, where it could not be mounted, the reason in the file "skipped".
//
// Which hold a file gets depends on who opens it: its owner (and root, with CAP_LEASE) gets a
// lease wherever the kernel keeps leases; anyone else only a flock. So the passes also run as
// another user (nobody), in a child process, over files that root owns.

#include "mapfile/RscField.h"
#include "maplist/Passes.h"
#include "platform/Search.h"

#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char *kMasks = "*.map;*.sit";

// The mount of a fixture directory, or "" (after saying why) when there is none.
std::string MountOf(const char *variable)
{
    const char *dir = std::getenv(variable);
    if (!dir || !*dir)
        return {};
    if (std::ifstream(std::string(dir) + "/skipped"))
        return {};
    // Left from an earlier run but not mounted now: nothing to test through.
    const std::string mount = std::string(dir) + "/mnt";
    struct stat mounted = {}, above = {};
    if (stat(mount.c_str(), &mounted) != 0 || stat(dir, &above) != 0 ||
        mounted.st_dev == above.st_dev)
        return {};
    return mount;
}

struct TOutcome {
    std::string decoration;
    std::string rename;
};

// Lists directory, decorates it and renames "abc" to "new", as the user given; the two
// messages ("" for none).
TOutcome RunPasses(const std::string &directory)
{
    TOutcome outcome;
    TFileItems items;
    items.Assign(directory, FindFiles(directory, kMasks));
    outcome.decoration = MessageOf([&] { RunDecorationPass(items); });
    if (outcome.decoration.empty())
        outcome.rename = MessageOf([&] { RunRenamePass(items, "abc", "new"); });
    return outcome;
}

// RunPasses in a child process that has become user, its messages sent back through a pipe.
TOutcome RunPassesAs(uid_t user, const std::string &directory)
{
    if (user == getuid())
        return RunPasses(directory);
    int channel[2];
    if (pipe(channel) != 0)
        qFatal("pipe: %s", std::strerror(errno));
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string text;
        if (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0) {
            text = std::string("cannot become the user: ") + std::strerror(errno);
        } else {
            const TOutcome outcome = RunPasses(directory);
            text = outcome.decoration + '\n' + outcome.rename;
        }
        [[maybe_unused]] const ssize_t put = write(channel[1], text.data(), text.size());
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t split = text.find('\n');
    if (split == std::string::npos)
        return {text, "(no outcome)"};
    return {text.substr(0, split), text.substr(split + 1)};
}

// Two map files holding "abc", owned by whoever runs the test, that anyone may write.
void MakeSharedFiles(const std::string &directory)
{
    chmod(directory.c_str(), 0755);
    for (const char *name : {"a.map", "b.sit"}) {
        const std::string path = MakeMapFileNamed(directory, name, "abc");
        chmod(path.c_str(), 0666);
    }
}

} // namespace

class TestRefusingMounts : public QObject {
    Q_OBJECT

private slots:
    // Reading goes on with whatever hold there is, or none; writing needs one. Without a
    // lease (another user's file) and without flock (a file system that has none) the
    // rename is refused at its first file, naming both refusals, and writes nothing.
    void aWriteNeedsAnExclusiveHold_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("asOwner");
        QTest::addColumn<QString>("refusal"); // "" for none
        const QString noHold = "This file system can't hold the file exclusively (lease: "
                               "Permission denied; flock: Operation not supported)";
        QTest::newRow("local disk, owner: lease") << "local" << true << "";
        QTest::newRow("local disk, another user: flock") << "local" << false << "";
        QTest::newRow("FUSE without flock, owner: lease") << "noflock" << true << "";
        QTest::newRow("FUSE without flock, another user: none") << "noflock" << false << noHold;
    }
    void aWriteNeedsAnExclusiveHold()
    {
        QFETCH(QString, place);
        QFETCH(bool, asOwner);
        QFETCH(QString, refusal);
        if (!asOwner && getuid() != 0)
            QSKIP("only root can run the passes as another user");
        QTemporaryDir local;
        std::string directory;
        if (place == "local") {
            directory = local.path().toStdString();
        } else {
            const std::string mount = MountOf("MAPRSC_NOFLOCK_MOUNT");
            if (mount.empty())
                QSKIP("no mount without flock here");
            directory = mount + "/" + QTest::currentDataTag();
            QCOMPARE(mkdir(directory.c_str(), 0755), 0);
        }
        MakeSharedFiles(directory);
        const std::string before = ReadWholeFile(directory + "/a.map");

        const TOutcome outcome = RunPassesAs(asOwner ? getuid() : kNobody, directory);

        QCOMPARE(outcome.decoration, std::string());
        if (refusal.isEmpty()) {
            QCOMPARE(outcome.rename, std::string());
            QCOMPARE(ReadRscName(directory + "/a.map"), std::string("new"));
            QCOMPARE(ReadRscName(directory + "/b.sit"), std::string("new"));
        } else {
            QCOMPARE(outcome.rename,
                     "Cannot open file \"" + directory + "/a.map\". " + refusal.toStdString());
            QCOMPARE(ReadWholeFile(directory + "/a.map"), before);
            QCOMPARE(ReadRscName(directory + "/b.sit"), std::string("abc"));
        }
    }

    // A share that loses the write reports it at the close: the rename stops at that file,
    // whose entry keeps the name it had.
    void aWriteRefusedAtTheCloseStopsTheRename()
    {
        const std::string mount = MountOf("MAPRSC_WRITEBACK_MOUNT");
        if (mount.empty())
            QSKIP("no write-back mount here");
        const std::string backing = std::string(std::getenv("MAPRSC_WRITEBACK_MOUNT")) + "/backing";
        MakeSharedFiles(backing);
        TFileItems items;
        items.Assign(mount, FindFiles(mount, kMasks));
        RunDecorationPass(items);
        const std::string message = MessageOf([&] { RunRenamePass(items, "abc", "new"); });
        QCOMPARE(message, "Cannot write file \"" + mount + "/a.map\". " + std::strerror(EIO));
        QCOMPARE(items.Strings(0), std::string("a.map \\ abc"));
        QCOMPARE(items.Strings(1), std::string("b.sit \\ abc"));
        QCOMPARE(ReadRscName(backing + "/b.sit"), std::string("abc"));
    }
};

QTEST_GUILESS_MAIN(TestRefusingMounts)
#include "tst_refusingmounts.moc"
