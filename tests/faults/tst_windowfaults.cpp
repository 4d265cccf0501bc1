// Bad input through the real window: a directory that vanishes while it is shown, a working
// directory that can't be listed, names too long to store, a tree 100 directories deep, and
// file names that are not UTF-8. Every failure must reach the error box, and the window must
// go on working after it.

#include "GuiTest.h"

#include "ChildProcess.h"
#include "MapDirectory.h"
#include "TestFiles.h"
#include "mapfile/RscField.h"
#include "platform/posix/SysCalls.h"
#include "platform/Search.h"
#include "ui/uMainUnit.h"

#include <QAbstractItemModel>
#include <QDir>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fails a check made where Qt Test can't report it (in a child process), naming what was seen.
void Expect(bool holds, const std::string &what) {
    if (!holds)
        throw std::runtime_error("expected " + what);
}

} // namespace

class TestWindowFaults : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTemporaryWorkingDirectory> dir_;
    std::string top_;
    std::unique_ptr<TForm1> form_;

    void OpenWindow() {
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

private slots:
    void init() {
        dir_ = std::make_unique<TTemporaryWorkingDirectory>();
        top_ = dir_->Path();
        QVERIFY(!top_.empty());
    }

    void cleanup() {
        sys::fault::Disarm();
        form_.reset();
        QCOMPARE(StrayWindowCount(), 0);
        RemoveEntries(top_);
        dir_.reset();
    }

    void shownDirectoryRemovedThenTheUserMovesOn() {
        const std::string shown = top_ + "/shown";
        QVERIFY(mkdir(shown.c_str(), 0755) == 0);
        MakeMapFileNamed(shown, "a.map", "old");
        MakeMapFileNamed(shown, "b.map", "old");
        MakeMapFileNamed(top_, "t.map", "topo");
        OpenWindow();
        QVERIFY(EnterWithKeyboard(*form_, shown));
        QCOMPARE(ShownEntries(*form_), QStringList({"a.map \\ old", "b.map \\ old"}));

        RemoveEntries(shown);
        QVERIFY(rmdir(shown.c_str()) == 0);

        {
            // The rename meets the first file gone, says so, and creates nothing.
            const TErrorBoxWatch watch;
            QVERIFY(PressReplace(*form_, QStringLiteral("old"), QStringLiteral("new")));
            QCOMPARE(watch.Count(), std::size_t(1));
            QCOMPARE(watch.Boxes().front().text,
                     QString::fromStdString(OpenFailure(shown + "/a.map", ENOENT)));
            QCOMPARE(ShownEntries(*form_), QStringList({"a.map \\ old", "b.map \\ old"}));
            QCOMPARE(access(shown.c_str(), F_OK), -1);
        }
        {
            // Entering it again fails and leaves the tree and the list as they were.
            const TErrorBoxWatch watch;
            QVERIFY(EnterWithKeyboard(*form_, shown));
            QCOMPARE(watch.Count(), std::size_t(1));
            QCOMPARE(watch.Boxes().front().text,
                     QString::fromStdString("Cannot read directory \"" + shown +
                                            "\". No such file or directory"));
            QCOMPARE(form_->_DirList->Directory(), shown);
            QCOMPARE(form_->_MapList->Directory(), shown);
            QCOMPARE(ShownEntries(*form_).size(), 2);
        }
        // Moving on to a directory that is there works as ever.
        const TErrorBoxWatch watch;
        QVERIFY(EnterWithKeyboard(*form_, top_));
        QCOMPARE(watch.Count(), std::size_t(0));
        QCOMPARE(form_->_DirList->Directory(), top_);
        QCOMPARE(ShownEntries(*form_), QStringList({"t.map \\ topo"}));
    }

    // Started in a directory that can be entered but not listed: the error box says so, and
    // the window opens there all the same, empty, so that the user can move on. Run as user
    // nobody where we can become it, since root lists the directory whatever its mode.
    void startedWhereTheDirectoryCannotBeListedTheWindowOpensEmpty() {
        const std::string locked = top_ + "/locked";
        QVERIFY(chmod(top_.c_str(), 0755) == 0);
        QVERIFY(mkdir(locked.c_str(), 0755) == 0);
        QVERIFY(mkdir((locked + "/sub").c_str(), 0755) == 0);
        MakeMapFileNamed(locked, "unseen.map", "unseen");
        MakeMapFileNamed(top_, "t.map", "topo");
        QVERIFY(chmod((top_ + "/t.map").c_str(), 0644) == 0);
        QVERIFY(chmod(locked.c_str(), 0311) == 0);

        const auto startThere = [&] {
            if (!QDir::setCurrent(QString::fromStdString(locked)))
                throw std::runtime_error("could not enter " + locked);
            const TErrorBoxWatch watch;
            TForm1 form;
            form.show();
            Expect(SettleEvents(), "the start-up events to settle");
            Expect(form.isVisible(), "the window to be shown");
            Expect(watch.Count() == 1, "one error box, saw " + std::to_string(watch.Count()));
            const std::string text = watch.Boxes().front().text.toStdString();
            const std::string said = "Cannot read directory \"" + locked + "\". Permission denied";
            Expect(text == said, "\"" + said + "\", saw \"" + text + "\"");

            TDirectoryListBox *tree = form._DirList;
            Expect(tree->Directory() == locked, "the tree at " + locked);
            const int last = tree->LineCount() - 1;
            Expect(tree->LinePath(last) == locked && tree->LineDepth(last) == last,
                   "the path down to the directory and no line below it");
            Expect(tree->currentIndex().row() == last, "the directory's line current");
            Expect(tree->LinePath(last - 1) == top_, "its parent's line above it");
            Expect(form._MapList->Directory() == locked && ShownEntries(form).isEmpty(),
                   "an empty map list at the directory");
            Expect(form._Drive->currentIndex() == form._Drive->DriveOf(locked),
                   "the drive box at the directory's drive");

            // Moving on works as ever.
            Expect(EnterWithKeyboard(form, top_), "the parent's line to be entered");
            Expect(ShownEntries(form) == QStringList({"t.map \\ topo"}),
                   "the parent's file, decorated");
            Expect(watch.Count() == 1, "no further error box");
        };
        const std::string failure =
            CanDropPrivileges() ? MessageAsUnprivileged(startThere) : MessageOf(startThere);
        QVERIFY(chmod(locked.c_str(), 0755) == 0);
        QVERIFY2(failure.empty(), failure.c_str());
    }

    // The disk fills part-way through a file's field: the box names the file, and pressing
    // the button again, once there is room, finishes the job.
    void aWriteThatFailsPartWayReachesTheErrorBox() {
        for (const char *name : {"a.map", "b.map", "c.map"})
            MakeMapFileNamed(top_, name, "old");
        const auto before = SnapshotFiles(top_);
        OpenWindow();
        QVERIFY(EnterWithKeyboard(*form_, top_));
        TypeInto(form_->_rsc, QStringLiteral("old"));
        TypeInto(form_->_newRsc, QStringLiteral("new"));
        {
            const TErrorBoxWatch watch;
            const sys::fault::TArmed armed;
            sys::fault::ShortenNth(sys::fault::TCall::Pwrite, 2, 5);
            sys::fault::FailNth(sys::fault::TCall::Pwrite, 3, ENOSPC);
            QTest::mouseClick(form_->Replace, Qt::LeftButton);
            QVERIFY(SettleEvents());
            QCOMPARE(watch.Count(), std::size_t(1));
            QCOMPARE(watch.Boxes().front().text,
                     QString::fromStdString(RenameWriteFailure(top_ + "/b.map", ENOSPC, true)));
            QCOMPARE(ShownEntries(*form_), QStringList({"a.map \\ new", "b.map \\ old", "c.map \\ old"}));
            QCOMPARE(SnapshotFiles(top_).at("c.map"), before.at("c.map"));
        }
        const TErrorBoxWatch watch;
        QTest::mouseClick(form_->Replace, Qt::LeftButton);
        QVERIFY(SettleEvents());
        QCOMPARE(watch.Count(), std::size_t(0));
        const auto now = SnapshotFiles(top_);
        for (const char *name : {"a.map", "b.map", "c.map"})
            QCOMPARE(StateOf(now.at(name), before.at(name), "new"), TFileState::New);
    }

    void newNameLengthThroughTheWindow_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("122 characters fit") << 122;
        QTest::newRow("123 characters are refused") << 123;
    }
    void newNameLengthThroughTheWindow() {
        QFETCH(int, length);
        MakeMapFileNamed(top_, "a.map", "old");
        MakeMapFileNamed(top_, "b.map", "old");
        const auto before = SnapshotFiles(top_);
        OpenWindow();
        QVERIFY(EnterWithKeyboard(*form_, top_));

        const QString typed(length, QLatin1Char('n'));
        const TErrorBoxWatch watch;
        QVERIFY(PressReplace(*form_, QStringLiteral("old"), typed));
        const auto now = SnapshotFiles(top_);
        if (length <= int(kMaxRscNameLength)) {
            QCOMPARE(watch.Count(), std::size_t(0));
            for (const char *name : {"a.map", "b.map"})
                QCOMPARE(StateOf(now.at(name), before.at(name), typed.toStdString()),
                         TFileState::New);
            QCOMPARE(ShownEntries(*form_).front(), "a.map \\ " + typed);
            return;
        }
        QCOMPARE(watch.Count(), std::size_t(1));
        QCOMPARE(watch.Boxes().front().text,
                 QStringLiteral("The new Rsc name is 123 characters long, but a map file's "
                                "header holds at most 122. No file was changed."));
        QCOMPARE(now, before);
        QCOMPARE(ShownEntries(*form_), QStringList({"a.map \\ old", "b.map \\ old"}));
    }

    // Down 100 levels one directory at a time, rename at the bottom, then straight back up.
    void aTreeOneHundredDirectoriesDeep() {
        std::string deepest = top_;
        for (int level = 0; level < 100; ++level) {
            deepest += "/level" + std::to_string(level);
            QVERIFY(mkdir(deepest.c_str(), 0755) == 0);
        }
        MakeMapFileNamed(deepest, "deep.map", "bottom");
        MakeMapFileNamed(top_, "t.map", "topo");
        OpenWindow();

        const TErrorBoxWatch watch;
        std::string path = top_;
        for (int level = 0; level < 100; ++level) {
            path += "/level" + std::to_string(level);
            QVERIFY2(EnterWithKeyboard(*form_, path), path.c_str());
        }
        QCOMPARE(form_->_DirList->Directory(), deepest);
        QVERIFY(form_->_DirList->LineCount() > 100);
        QCOMPARE(ShownEntries(*form_), QStringList({"deep.map \\ bottom"}));

        QVERIFY(PressReplace(*form_, QStringLiteral("bottom"), QStringLiteral("top")));
        QCOMPARE(ReadRscName(deepest + "/deep.map"), std::string("top"));
        QVERIFY(EnterWithKeyboard(*form_, top_));
        QCOMPARE(ShownEntries(*form_), QStringList({"t.map \\ topo"}));
        QCOMPARE(watch.Count(), std::size_t(0));
    }

    // Names that are not UTF-8, or as long as a name may be, are written by their own bytes.
    void unusualFileNamesThroughTheWindow() {
        const std::string names[] = {"\xFF\xFE.map", "\xCA\xE0\xF0\xF2\xE0.sit",
                                     std::string(251, 'n') + ".map"};
        for (const std::string &name : names)
            MakeMapFileNamed(top_, name, "old");
        const auto before = SnapshotFiles(top_);
        OpenWindow();
        QVERIFY(EnterWithKeyboard(*form_, top_));
        QCOMPARE(ShownEntries(*form_).size(), 3);
        for (const QString &row : ShownEntries(*form_))
            QVERIFY2(row.endsWith(QStringLiteral(" \\ old")), qPrintable(row));

        const TErrorBoxWatch watch;
        QVERIFY(PressReplace(*form_, QStringLiteral("old"), QStringLiteral("new")));
        QCOMPARE(watch.Count(), std::size_t(0));
        const auto now = SnapshotFiles(top_);
        QCOMPARE(now.size(), std::size_t(3));
        for (const std::string &name : names)
            QCOMPARE(StateOf(now.at(name), before.at(name), "new"), TFileState::New);
    }
};

MAPRSC_GUI_TEST_MAIN(TestWindowFaults)
#include "tst_windowfaults.moc"
