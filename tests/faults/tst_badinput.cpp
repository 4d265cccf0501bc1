// Bad input below the window: names that don't fit or carry blanks, control characters,
// Cyrillic bytes and backslashes; files of odd sizes; files that change between the listing
// and the pass; directories that can't be read, lie deep, or hold names that are not UTF-8.
// Every refusal must come with a clear message and leave every file as it was.

#include "ChildProcess.h"
#include "MapDirectory.h"
#include "TestFiles.h"
#include "mapfile/RscField.h"
#include "maplist/Passes.h"
#include "platform/Search.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kMasks = "*.map;*.sit";
constexpr uid_t kNobody = 65534;

std::string Bytes(const QByteArray &bytes) {
    return bytes.toStdString();
}

// A directory of map files, listed (and decorated, when asked), with every byte remembered.
class TFixture {
public:
    TFixture(const QList<QByteArray> &names, const QList<QByteArray> &rscNames, bool decorate) {
        for (qsizetype i = 0; i < names.size(); ++i)
            MakeMapFileNamed(directory, Bytes(names[i]), Bytes(rscNames[i]));
        before = SnapshotFiles(directory);
        items.Assign(directory, FindFiles(directory, kMasks));
        if (decorate)
            RunDecorationPass(items);
    }
    ~TFixture() { RemoveEntries(directory); }
    TFixture(const TFixture &) = delete;
    TFixture &operator=(const TFixture &) = delete;

    std::string Path(const std::string &name) const { return directory + "/" + name; }
    std::string Path(std::size_t index) const { return Path(items.FileName(index)); }

    // Every file of the directory as it was, but those named in changed, which hold newName.
    void VerifyOnly(const std::vector<std::size_t> &changed, std::string_view newName) const {
        const auto now = SnapshotFiles(directory);
        QCOMPARE(now.size(), before.size());
        for (std::size_t i = 0; i < items.Count(); ++i) {
            const std::string &name = items.FileName(i);
            const bool written = std::find(changed.begin(), changed.end(), i) != changed.end();
            QCOMPARE(StateOf(now.at(name), before.at(name), newName),
                     written ? TFileState::New : TFileState::Old);
        }
    }

    QTemporaryDir temporary;
    const std::string directory = temporary.path().toStdString();
    std::map<std::string, std::string> before;
    TFileItems items;
};

// Runs work without the privileges that would let it past permission bits: as user nobody
// when the tests run as root (the files it needs must then belong to nobody), else right here.
std::string MessageWithoutPrivileges(const std::function<void()> &work) {
    if (CanDropPrivileges())
        return MessageAsUnprivileged(work);
    return MessageOf(work);
}

// Makes directory and its map files nobody's, so that a child dropped to nobody meets only
// the permission bits that a test sets.
void HandToNobody(const TFixture &fixture) {
    if (!CanDropPrivileges())
        return;
    QVERIFY(chmod(fixture.directory.c_str(), 0755) == 0);
    for (const auto &[name, bytes] : fixture.before)
        QVERIFY(chown(fixture.Path(name).c_str(), kNobody, kNobody) == 0);
}

// Creates depth nested directories named name under root and gives the deepest one's path.
// Goes by descriptors, so the path may grow past what one system call accepts.
std::string MakeNestedDirectories(const std::string &root, const std::string &name, int depth) {
    std::string path = root;
    int parent = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && parent >= 0; ++level) {
        if (mkdirat(parent, name.c_str(), 0755) != 0)
            break;
        const int child = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(parent);
        parent = child;
        path += "/" + name;
    }
    if (parent >= 0) {
        // A map file at the bottom, made the same way.
        const int fd = openat(parent, "deep.map", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string bytes = WithStoredName(std::string(1024, 'x'), "bottom");
        if (fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()))
            close(fd);
        close(parent);
    }
    return path;
}

// Removes what MakeNestedDirectories made, by descriptors as well: a tree too deep for one
// path is too deep for QTemporaryDir to remove.
void RemoveNestedDirectories(const std::string &root, const std::string &name, int depth) {
    std::vector<int> levels{open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    while (levels.back() >= 0 && int(levels.size()) <= depth)
        levels.push_back(openat(levels.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (levels.back() < 0)
        levels.pop_back();
    unlinkat(levels.back(), "deep.map", 0);
    for (std::size_t i = levels.size() - 1; i > 0; --i) {
        close(levels[i]);
        unlinkat(levels[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    close(levels[0]);
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    // What a typed new name stores, and what the entry then shows.
    void newNames_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray longest(int(kMaxRscNameLength), 'n');
        QTest::newRow("122 bytes fit") << longest << longest;
        QTest::newRow("122 bytes within blanks fit") << "  " + longest + "\t\n" << longest;
        QTest::newRow("tab before, newline after") << QByteArray("\tnew\n") << QByteArray("new");
        QTest::newRow("carriage return and line feed")
            << QByteArray("new\r\n") << QByteArray("new");
        QTest::newRow("leading blanks") << QByteArray("   new") << QByteArray("new");
        QTest::newRow("inner blank kept") << QByteArray(" new name ") << QByteArray("new name");
        QTest::newRow("only blanks store the suffix") << QByteArray(" \t ") << QByteArray();
        QTest::newRow("Cyrillic, Windows-1251") // "Новая карта"
            << QByteArray("\xCD\xEE\xE2\xE0\xFF \xEA\xE0\xF0\xF2\xE0")
            << QByteArray("\xCD\xEE\xE2\xE0\xFF \xEA\xE0\xF0\xF2\xE0");
        QTest::newRow("backslashes") << QByteArray("a\\b \\ c") << QByteArray("a\\b \\ c");
    }
    void newNames() {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, stored);
        TFixture fixture({"a.map", "b.map", "c.sit"}, {"old_1", "other", "old_2"}, true);
        QCOMPARE(MessageOf([&] { RunRenamePass(fixture.items, "old", Bytes(typed)); }),
                 std::string());
        fixture.VerifyOnly({0, 2}, Bytes(stored));
        QCOMPARE(ReadRscName(fixture.Path(0)), Bytes(stored));
        QCOMPARE(fixture.items.RscName(0), Bytes(typed));
        QCOMPARE(fixture.items.RscName(1), std::string("other"));
    }

    // A name whose stored form would run past the bytes read back is refused before any file
    // is touched, blanks around it or not.
    void tooLongNewNames_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("length");
        QTest::newRow("123 bytes") << QByteArray(123, 'n') << 123;
        QTest::newRow("123 bytes within blanks") << " " + QByteArray(123, 'n') + "\n" << 123;
        QTest::newRow("123 Cyrillic bytes") << QByteArray(123, '\xC0') << 123;
        QTest::newRow("4000 bytes") << QByteArray(4000, 'n') << 4000;
    }
    void tooLongNewNames() {
        QFETCH(QByteArray, typed);
        QFETCH(int, length);
        TFixture fixture({"a.map", "b.map"}, {"old", "old"}, true);
        const int descriptors = OpenDescriptorCount();
        QCOMPARE(MessageOf([&] { RunRenamePass(fixture.items, "old", Bytes(typed)); }),
                 "The new Rsc name is " + std::to_string(length) +
                     " characters long, but a map file's header holds at most 122. No file "
                     "was changed.");
        fixture.VerifyOnly({}, "");
        QCOMPARE(fixture.items.RscName(0), std::string("old"));
        QCOMPARE(OpenDescriptorCount(), descriptors);
    }

    // Which entries an old name selects: bytes, case-sensitive, after a separator.
    void oldNames_data() {
        QTest::addColumn<QList<QByteArray>>("rscNames"); // of a.map, b.map, c.map
        QTest::addColumn<QByteArray>("oldName");
        QTest::addColumn<QList<int>>("matched");
        QTest::newRow("Cyrillic prefix, case kept") // "Карта", "Карта_2", "карта"
            << QList<QByteArray>{"\xCA\xE0\xF0\xF2\xE0", "\xCA\xE0\xF0\xF2\xE0_2",
                                 "\xEA\xE0\xF0\xF2\xE0"}
            << QByteArray("\xCA\xE0\xF0") << QList<int>{0, 1};
        QTest::newRow("tab and newline around the old name")
            << QList<QByteArray>{"old", "xold", "old2"} << QByteArray("\told\n")
            << QList<int>{0, 2};
        QTest::newRow("backslash inside")
            << QList<QByteArray>{"a\\b", "a\\bc", "ab"} << QByteArray("a\\b") << QList<int>{0, 1};
        QTest::newRow("lone backslash")
            << QList<QByteArray>{"x\\y", "\\lead", "plain"} << QByteArray("\\") << QList<int>{1};
        QTest::newRow("separator inside the Rsc name")
            << QList<QByteArray>{"a \\ b", "b", "ab"} << QByteArray("a \\ b") << QList<int>{0};
        QTest::newRow("old name after a separator inside the Rsc name")
            << QList<QByteArray>{"a \\ b", "b", "ab"} << QByteArray("b") << QList<int>{0, 1};
        QTest::newRow("empty old name matches every entry, even an empty Rsc name")
            << QList<QByteArray>{"", "x", "\\"} << QByteArray(" ") << QList<int>{0, 1, 2};
    }
    void oldNames() {
        QFETCH(QList<QByteArray>, rscNames);
        QFETCH(QByteArray, oldName);
        QFETCH(QList<int>, matched);
        TFixture fixture({"a.map", "b.map", "c.map"}, rscNames, true);
        for (qsizetype i = 0; i < rscNames.size(); ++i)
            QCOMPARE(fixture.items.RscName(std::size_t(i)), Bytes(rscNames[i]));
        RunRenamePass(fixture.items, Bytes(oldName), "\xCD\xEE\xE2\xE0\xFF");
        std::vector<std::size_t> changed(matched.begin(), matched.end());
        fixture.VerifyOnly(changed, "\xCD\xEE\xE2\xE0\xFF");
    }

    // Files that end before, inside or just at the end of the bytes read.
    void oddSizes_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("0 bytes") << 0 << QByteArray() << QByteArray();
        QTest::newRow("100 bytes") << 100 << QByteArray() << QByteArray();
        QTest::newRow("288 bytes, ends where the field begins")
            << 288 << QByteArray() << QByteArray();
        QTest::newRow("300 bytes, ends inside the field")
            << 300 << QByteArray("abcdefgh.rsc") << QByteArray("abcdefgh");
        QTest::newRow("415 bytes, ends where reading ends")
            << 415 << QByteArray("abc.rsc\0", 8) << QByteArray("abc");
        const QByteArray full(127, 'z');
        QTest::newRow("415 bytes, no zero byte") << 415 << full << QByteArray(123, 'z');
    }
    void oddSizes() {
        QFETCH(int, size);
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, read);
        QTemporaryDir temporary;
        const std::string directory = temporary.path().toStdString();
        const std::string path = MakeMapFile(directory, "odd.map", Bytes(field), std::size_t(size));
        const std::string before = ReadWholeFile(path);

        TFileItems items;
        items.Assign(directory, FindFiles(directory, kMasks));
        QCOMPARE(items.Count(), std::size_t(1));
        RunDecorationPass(items);
        QCOMPARE(items.RscName(0), Bytes(read));
        QCOMPARE(ReadWholeFile(path), before);

        RunRenamePass(items, "", "new");
        const std::string after = ReadWholeFile(path);
        QCOMPARE(after, WithStoredName(before, "new"));
        QCOMPARE(after.size(), std::max<std::size_t>(std::size_t(size), 288 + 8));
        QCOMPARE(ReadRscName(path), std::string("new"));
    }

    // The file behind the second of three entries changes after the listing (and, for the
    // rename, after the decoration). The pass names it and stops; nothing is created.
    void fileChangedAfterListing_data() {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("reason");
        for (bool rename : {false, true}) {
            const char *pass = rename ? "rename" : "decoration";
            QTest::addRow("%s: deleted", pass)
                << rename << "delete" << QByteArray(strerror(ENOENT));
            QTest::addRow("%s: replaced by a directory", pass)
                << rename << "directory" << QByteArray(strerror(EISDIR));
            QTest::addRow("%s: replaced by a link to a directory", pass)
                << rename << "link to directory" << QByteArray(strerror(EISDIR));
            QTest::addRow("%s: replaced by a broken link", pass)
                << rename << "broken link" << QByteArray(strerror(ENOENT));
            QTest::addRow("%s: replaced by a FIFO", pass)
                << rename << "fifo" << QByteArray("Not a regular file");
        }
    }
    void fileChangedAfterListing() {
        QFETCH(bool, rename);
        QFETCH(QString, change);
        QFETCH(QByteArray, reason);
        TFixture fixture({"a.map", "b.map", "c.map"}, {"one", "two", "three"}, rename);
        const std::string path = fixture.Path(1);
        QVERIFY(unlink(path.c_str()) == 0);
        if (change == "directory")
            QVERIFY(mkdir(path.c_str(), 0755) == 0);
        else if (change == "link to directory")
            QVERIFY(symlink(fixture.directory.c_str(), path.c_str()) == 0);
        else if (change == "broken link")
            QVERIFY(symlink("nowhere.map", path.c_str()) == 0);
        else if (change == "fifo")
            QVERIFY(mkfifo(path.c_str(), 0644) == 0);
        fixture.before.erase("b.map");

        const int descriptors = OpenDescriptorCount();
        const std::string message = MessageOf([&] {
            if (rename)
                RunRenamePass(fixture.items, "", "new");
            else
                RunDecorationPass(fixture.items);
        });
        QCOMPARE(message, "Cannot open file \"" + path + "\". " + Bytes(reason));
        QCOMPARE(OpenDescriptorCount(), descriptors);

        const auto now = SnapshotFiles(fixture.directory);
        QCOMPARE(now.size(), std::size_t(2)); // nothing was made where b.map was
        QCOMPARE(StateOf(now.at("a.map"), fixture.before.at("a.map"), "new"),
                 rename ? TFileState::New : TFileState::Old);
        QCOMPARE(now.at("c.map"), fixture.before.at("c.map"));
        QCOMPARE(fixture.items.RscName(0), std::string(rename ? "new" : "one"));
        QCOMPARE(fixture.items.RscName(2), std::string(rename ? "three" : ""));
        QCOMPARE(fixture.items.IsDecorated(2), rename);
        if (change == "directory") {
            struct stat status = {};
            QVERIFY(stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
        }
    }

    // Permission bits that change after the listing: an unreadable file stops the
    // decoration, a read-only one the rename, and read-only holds for root as well.
    void permissionsChangedAfterListing_data() {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("privileged"); // as this process, root when the tests run as root
        QTest::newRow("decoration: made unreadable") << false << 0000 << false;
        QTest::newRow("rename: made unreadable") << true << 0000 << false;
        QTest::newRow("rename: made read-only") << true << 0444 << false;
        QTest::newRow("rename: made read-only, privileged") << true << 0444 << true;
    }
    void permissionsChangedAfterListing() {
        QFETCH(bool, rename);
        QFETCH(int, mode);
        QFETCH(bool, privileged);
        TFixture fixture({"a.map", "b.map", "c.map"}, {"one", "two", "three"}, false);
        if (!privileged)
            HandToNobody(fixture);
        const std::string path = fixture.Path(1);
        TFileItems &items = fixture.items;
        const auto work = [&] {
            items.Assign(fixture.directory, FindFiles(fixture.directory, kMasks));
            RunDecorationPass(items);
            chmod(path.c_str(), mode_t(mode));
            if (rename)
                RunRenamePass(items, "", "new");
            else
                RunDecorationPass(items);
        };
        const std::string message = privileged ? MessageOf(work) : MessageWithoutPrivileges(work);
        chmod(path.c_str(), 0644);
        QCOMPARE(message, OpenFailure(path, EACCES));
        fixture.VerifyOnly(rename ? std::vector<std::size_t>{0} : std::vector<std::size_t>{},
                           "new");
    }

    void unreadableDirectory() {
        TFixture fixture({"a.map"}, {"one"}, false);
        HandToNobody(fixture);
        QVERIFY(chmod(fixture.directory.c_str(), 0311) == 0); // can be entered, not listed
        const std::string message =
            MessageWithoutPrivileges([&] { FindFiles(fixture.directory, kMasks); });
        chmod(fixture.directory.c_str(), 0755);
        QCOMPARE(message,
                 "Cannot read directory \"" + fixture.directory + "\". " + strerror(EACCES));
    }

    // 100 nested directories work like any other; a path longer than the system takes is
    // refused by name.
    void deepTrees_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("fits");
        QTest::newRow("100 levels") << QByteArray("level") << true;
        QTest::newRow("100 levels, path longer than PATH_MAX") << QByteArray(45, 'd') << false;
    }
    void deepTrees() {
        QFETCH(QByteArray, name);
        QFETCH(bool, fits);
        QTemporaryDir temporary;
        const std::string root = temporary.path().toStdString();
        const std::string deep = MakeNestedDirectories(root, Bytes(name), 100);
        const auto removeTree =
            qScopeGuard([&] { RemoveNestedDirectories(root, Bytes(name), 100); });
        QCOMPARE(std::count(deep.begin() + long(root.size()), deep.end(), '/'), 100);
        QCOMPARE(deep.size() >= PATH_MAX, !fits);
        TFileItems items;
        const std::string message = MessageOf([&] {
            items.Assign(deep, FindFiles(deep, kMasks));
            RunDecorationPass(items);
            RunRenamePass(items, "bottom", "top");
        });
        if (!fits) {
            QCOMPARE(message, "Cannot read directory \"" + deep + "\". " + strerror(ENAMETOOLONG));
            return;
        }
        QCOMPARE(message, std::string());
        QCOMPARE(items.Count(), std::size_t(1));
        QCOMPARE(ReadRscName(deep + "/deep.map"), std::string("top"));
    }

    // Names are bytes from the directory to the path: none is decoded or re-encoded.
    void unusualFileNames_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("255 bytes") << QByteArray(251, 'n') + ".map";
        QTest::newRow("254 bytes of Cyrillic UTF-8")
            << QByteArray("\xD0\x94").repeated(125) + ".map";
        QTest::newRow("not UTF-8: 0xFF 0xFE") << QByteArray("\xFF\xFE.map");
        QTest::newRow("not UTF-8: Windows-1251") << QByteArray("\xCA\xE0\xF0\xF2\xE0.sit");
        QTest::newRow("not UTF-8: lone continuation byte") << QByteArray("\x80.MAP");
        QTest::newRow("separator inside") << QByteArray("x \\ old.map");
    }
    void unusualFileNames() {
        QFETCH(QByteArray, name);
        TFixture fixture({name, "plain.map"}, {"old_one", "other"}, false);
        QCOMPARE(fixture.items.Count(), std::size_t(2));
        const std::size_t index = fixture.items.FileName(0) == Bytes(name) ? 0 : 1;
        QCOMPARE(fixture.items.FileName(index), Bytes(name));
        RunDecorationPass(fixture.items);
        QCOMPARE(fixture.items.RscName(index), std::string("old_one"));
        RunRenamePass(fixture.items, "old", "new");
        fixture.VerifyOnly({index}, "new");
    }
};

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
