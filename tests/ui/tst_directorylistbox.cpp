/*
 * Builds small directory trees on disk and checks how the tree control lists them, enters them and
 * refuses to enter them. A linked pair of tree and file list records the list's directory at each
 * change event, which makes the order of the two updates visible. Entering is done by key, by
 * mouse or by a direct call; a refused directory must leave tree, list and event record as they
 * were. The permission case needs the right to drop privileges and is skipped otherwise.
 */
#include "GuiTest.h"

#include "ChildProcess.h"
#include "TestFiles.h"
#include "platform/qt/DirectoryListBox.h"
#include "platform/Errors.h"
#include "platform/qt/FileListBox.h"

#include <QTemporaryDir>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TLineSeen {
    std::string path;
    int depth;
};

std::vector<TLineSeen> Lines(const TDirectoryListBox &tree) {
    std::vector<TLineSeen> lines;
    for (int line = 0; line < tree.LineCount(); ++line)
        lines.push_back({tree.LinePath(line), tree.LineDepth(line)});
    return lines;
}

// A tree linked to a file list, shown, that records what the file list held each time the
// tree raised its change event.
struct TLinkedTree {
    // Declared before the tree, so it is destroyed after it: the tree is given a pointer to this
    // list and must not outlive it.
    TFileListBox files;
    TDirectoryListBox tree;
    std::vector<std::string> filesAtChange;

    TLinkedTree() {
        files.SetMask("*.map");
        tree.SetFileList(&files);
        // Reads the list's directory at the moment of the event. If the tree raised the event
        // before refilling the list, the old directory would be recorded here.
        tree.OnChange = [this] { filesAtChange.push_back(files.Directory()); };
        tree.resize(300, 400);
        tree.show();
    }

    // Only moves the current line. The directory stays the same until the line is entered, for
    // instance with Return.
    void Select(const std::string &path) {
        tree.setCurrentIndex(tree.model()->index(LineOf(tree, path), 0));
    }
};

} // namespace

class TestDirectoryListBox : public QObject {
    Q_OBJECT

private slots:
    void showsThePathDownToTheDirectoryThenItsSubdirectories() {
        QTemporaryDir dir;
        const std::string top = dir.path().toStdString();
        const std::string current = top + "/maps";
        QVERIFY(mkdir(current.c_str(), 0755) == 0);
        // Out of order and in mixed case on purpose: the expected lines are A, b, c, so sorting
        // ignores case, and .hidden is left out.
        for (const char *name : {"b", "A", ".hidden", "c"})
            QVERIFY(mkdir((current + "/" + name).c_str(), 0755) == 0);
        // A link to a directory counts as a subdirectory. The plain file and the link that leads
        // nowhere, made next, must not get a line.
        QVERIFY(symlink((top).c_str(), (current + "/link").c_str()) == 0);
        WriteWholeFile(current + "/file.map", "x");
        QVERIFY(symlink("nowhere", (current + "/broken").c_str()) == 0);

        TDirectoryListBox tree;
        // The trailing slash has to go: Directory() is compared with the path without it.
        tree.SetDirectory(current + "/");

        std::vector<TLineSeen> expected = {{"/", 0}};
        std::string ancestor;
        std::size_t start = 1;
        while (start <= current.size()) {
            // Cuts one more component per round. For "/tmp/x/maps" the first search from 1 finds 4
            // and gives "/tmp" at depth 1, then come "/tmp/x" and the whole path. On the last
            // round find returns npos, which min turns into the length, and start then passes the
            // end.
            const std::size_t end = std::min(current.find('/', start), current.size());
            ancestor = current.substr(0, end);
            expected.push_back({ancestor, static_cast<int>(expected.size())});
            start = end + 1;
        }
        // The root has depth 0, so the number of lines so far is one more than the depth of the
        // current directory, which is the depth of its children.
        const int depth = static_cast<int>(expected.size());
        for (const char *name : {"A", "b", "c", "link"})
            expected.push_back({current + "/" + name, depth});

        const auto lines = Lines(tree);
        QCOMPARE(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].path, expected[i].path);
            QCOMPARE(lines[i].depth, expected[i].depth);
        }
        QCOMPARE(tree.Directory(), current);
        QCOMPARE(tree.currentIndex().row(), LineOf(tree, current));
        QCOMPARE(tree.currentIndex().data().toString(), QStringLiteral("maps"));
    }

    void atTheRootTheRootLineIsCurrent() {
        TDirectoryListBox tree;
        tree.SetDirectory("/");
        QCOMPARE(tree.Directory(), std::string("/"));
        QCOMPARE(tree.currentIndex().row(), 0);
        QCOMPARE(tree.LinePath(0), std::string("/"));
        const int tmp = LineOf(tree, "/tmp");
        QVERIFY(tmp > 0);
        QCOMPARE(tree.LineDepth(tmp), 1);
    }

    void enteringRefillsTheFileListBeforeTheChangeEvent() {
        QTemporaryDir dir;
        const std::string top = dir.path().toStdString();
        const std::string sub = top + "/sub";
        QVERIFY(mkdir(sub.c_str(), 0755) == 0);
        MakeMapFileNamed(sub, "s.map", "topo");
        MakeMapFileNamed(top, "t.map", "topo");

        TLinkedTree linked;
        std::vector<std::string> followed;
        // The follower is set before the first SetDirectory, so it too sees all three directories,
        // including the one set by code.
        linked.tree.SetDirectoryFollower([&](const std::string &d) { followed.push_back(d); });
        linked.tree.SetDirectory(top);
        QCOMPARE(linked.filesAtChange, std::vector<std::string>({top}));
        QVERIFY(QTest::qWaitForWindowExposed(&linked.tree));

        // Enter on a subdirectory's line.
        linked.Select(sub);
        QTest::keyClick(&linked.tree, Qt::Key_Return);
        QTRY_COMPARE(linked.tree.Directory(), sub);
        QCOMPARE(linked.files.Directory(), sub);
        QCOMPARE(linked.files.Items().FileName(0), std::string("s.map"));
        QCOMPARE(linked.filesAtChange, std::vector<std::string>({top, sub}));

        // A double click on an ancestor's line goes back up.
        // (A real double click starts with a press of its own, which mouseDClick leaves out.)
        const QModelIndex up = linked.tree.model()->index(LineOf(linked.tree, top), 0);
        // Looked up only now, because entering the subdirectory changed the lines and an earlier
        // rectangle could belong to another one.
        const QPoint upLine = linked.tree.visualRect(up).center();
        QTest::mouseClick(linked.tree.viewport(), Qt::LeftButton, {}, upLine);
        QTest::mouseDClick(linked.tree.viewport(), Qt::LeftButton, {}, upLine);
        QTRY_COMPARE(linked.tree.Directory(), top);
        QCOMPARE(linked.files.Items().FileName(0), std::string("t.map"));
        QCOMPARE(linked.filesAtChange, std::vector<std::string>({top, sub, top}));
        QCOMPARE(followed, std::vector<std::string>({top, sub, top}));
    }

    void aDirectoryRemovedWhileShownCannotBeEnteredAndNothingChanges() {
        QTemporaryDir dir;
        const std::string top = dir.path().toStdString();
        const std::string gone = top + "/gone";
        QVERIFY(mkdir(gone.c_str(), 0755) == 0);
        MakeMapFileNamed(top, "t.map", "topo");

        TLinkedTree linked;
        linked.tree.SetDirectory(top);
        QVERIFY(QTest::qWaitForWindowExposed(&linked.tree));
        const auto linesBefore = Lines(linked.tree);
        QVERIFY(rmdir(gone.c_str()) == 0);

        const TErrorBoxWatch watch;
        // The line is still there because the tree has not read the directory again since the
        // rmdir; the failure comes only on entering.
        linked.Select(gone);
        QTest::keyClick(&linked.tree, Qt::Key_Return);
        QTRY_COMPARE(watch.Count(), std::size_t(1));
        QCOMPARE(watch.Boxes().front().text,
                 QString::fromStdString("Cannot read directory \"" + gone +
                                        "\". No such file or directory"));
        QCOMPARE(linked.tree.Directory(), top);
        QCOMPARE(Lines(linked.tree).size(), linesBefore.size());
        QCOMPARE(linked.files.Directory(), top);
        QCOMPARE(linked.files.Items().Count(), std::size_t(1));
        QCOMPARE(linked.filesAtChange, std::vector<std::string>({top}));
    }

    void anUnreadableDirectoryCannotBeEnteredAndNothingChanges() {
        if (!CanDropPrivileges())
            QSKIP("permission bits are checked as user nobody, which needs root to become");
        QTemporaryDir dir;
        const std::string top = dir.path().toStdString();
        // QTemporaryDir creates its directory for the owner alone. The unprivileged user must be
        // able to pass through it, or the refusal would not come from the locked directory itself.
        QVERIFY(chmod(top.c_str(), 0755) == 0);
        const std::string locked = top + "/locked";
        QVERIFY(mkdir(locked.c_str(), 0) == 0);
        MakeMapFileNamed(top, "t.map", "topo");
        QVERIFY(chmod((top + "/t.map").c_str(), 0644) == 0);

        TLinkedTree linked;
        linked.tree.SetDirectory(top);
        const std::string message = MessageAsUnprivileged([&] {
            try {
                linked.tree.SetDirectory(locked);
            } catch (const std::exception &) {
                // The state is checked while the refusal is being handled, then the exception goes
                // on so that its text becomes the message. Had anything changed, the other text
                // would be returned and the comparison below would fail.
                const bool unchanged =
                    linked.tree.Directory() == top && linked.files.Directory() == top &&
                    linked.files.Items().Count() == 1 && linked.filesAtChange.size() == 1;
                if (!unchanged)
                    throw std::runtime_error("the tree or the list changed");
                throw;
            }
        });
        QCOMPARE(
            QString::fromStdString(message),
            QString::fromStdString("Cannot read directory \"" + locked + "\". Permission denied"));
    }
};

MAPRSC_GUI_TEST_MAIN(TestDirectoryListBox)
#include "tst_directorylistbox.moc"
