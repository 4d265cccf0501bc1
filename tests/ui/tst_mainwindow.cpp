/*
 * Runs the whole main window against map files in a fresh temporary directory, from layout and
 * focus to drives, renames, undo and error boxes. A test makes its files, opens the window there,
 * then acts through keys and clicks and compares three things: the rows shown, the bytes on disk
 * and the boxes raised. At start the entries are plain; entering a directory, even the current
 * one, reads the Rsc names, and only then can a rename match. Most tests therefore enter the
 * working directory first.
 */
#include "GuiTest.h"

#include "ChildProcess.h"
#include "TestFiles.h"
#include "platform/Errors.h"
#include "platform/Search.h"
#include "ui/uMainUnit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QTemporaryDir>

#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One row of the layout table. The rectangles are relative to the named parent and not to the
// window.
struct TPlace {
    const char *control;
    const char *parent;
    QRect designed;
    QRect enlarged; // after the window has grown to 600 x 700
};

// The window's table, at 96 pixels per inch.
const TPlace kPlaces[] = {
    {"_MapList", "Form1", {159, 0, 247, 351}, {159, 0, 441, 607}},
    {"Panel1", "Form1", {0, 0, 159, 351}, {0, 0, 159, 607}},
    {"_Drive", "Panel1", {2, 3, 151, 19}, {2, 3, 151, 19}},
    {"_DirList", "Panel1", {0, 24, 153, 321}, {0, 24, 153, 321}},
    {"Panel2", "Form1", {0, 351, 406, 93}, {0, 607, 600, 93}},
    {"Label1", "Panel2", {8, 7, 94, 21}, {8, 7, 94, 21}},
    {"Label2", "Panel2", {8, 31, 94, 21}, {8, 31, 94, 21}},
    {"_rsc", "Panel2", {100, 7, 214, 21}, {100, 7, 214, 21}},
    {"_newRsc", "Panel2", {100, 31, 214, 21}, {100, 31, 214, 21}},
    {"Replace", "Panel2", {8, 59, 97, 25}, {8, 59, 97, 25}},
    // Not in the table: the status line in the free part right of the button.
    {"_Status", "Panel2", {113, 59, 285, 25}, {113, 59, 479, 25}},
};

// Returns raw bytes from offset 288, where a map file keeps its Rsc name. The caller picks the
// length so that the ending zero byte is included, as in "new.rsc" plus zero, 8 bytes. A file
// shorter than 288 bytes makes substr throw.
std::string FieldOf(const std::string &path, std::size_t length) {
    return ReadWholeFile(path).substr(288, length);
}

// The file names of the rows that the map list draws in bold.
QStringList BoldEntries(const TForm1 &form) {
    QStringList bold;
    const TFileItems &items = form._MapList->Items();
    const QAbstractItemModel *model = form._MapList->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        // The model gives an invalid variant for a row without a font of its own, so that case is
        // tested before the font is read.
        const QVariant font = model->index(row, 0).data(Qt::FontRole);
        // Takes the name from the items, since the row text may also carry the Rsc name. This
        // relies on row number and item index being the same.
        if (font.isValid() && font.value<QFont>().bold())
            bold << QString::fromStdString(items.FileName(static_cast<std::size_t>(row)));
    }
    return bold;
}

// The reason is the system's own text for EBUSY, built with the same helper the platform code
// offers, so the expected message does not depend on wording typed in here.
std::string HeldOpenMessage(const std::string &path) {
    return "Cannot open file \"" + path + "\". " + SystemErrorText(EBUSY);
}

// Returns dev_t(-1) when stat fails, a value to compare with and not an error. Two paths that both
// fail therefore look as if they were on the same device.
dev_t DeviceOf(const std::string &path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? status.st_dev : dev_t(-1);
}

// The mount point of a real file system that we can write to and that is not the one path
// is on (a tmpfs on /dev/shm, say), or "".
std::string WritableMountOtherThan(const std::string &path) {
    std::ifstream mounts("/proc/self/mounts");
    // A mounts line holds device, mount point, type, then options and two numbers. The first three
    // are read as words, and getline takes the rest so that the next round starts on a new line.
    std::string device, point, type, rest;
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
        // The comparison rfind(x, 0) == 0 means "starts with x". Mount points with a backslash are
        // passed over because the kernel writes blanks and similar characters as octal escapes,
        // such as \040, and such text is not the real path.
        if (point == "/" || point.rfind("/proc", 0) == 0 || point.rfind("/sys", 0) == 0 ||
            !IsRealFileSystem(type) || point.find('\\') != std::string::npos)
            continue;
        struct stat status = {};
        // Each condition alone sends the search on to the next mount: not reachable, not a
        // directory, on the same device as path, or not writable for this process.
        if (stat(point.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_dev == DeviceOf(path) || access(point.c_str(), W_OK) != 0)
            continue;
        return point;
    }
    return {};
}

} // namespace

// QTest keeps table cells in QVariant, so the types used as columns below must be known to Qt's
// meta-type system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(TPathOnFileSystem)
Q_DECLARE_METATYPE(std::vector<TPathOnFileSystem>)

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Replaced for each test: init makes the directory, cleanup removes it. It must outlive form_,
    // which shows and reads the files in it.
    std::unique_ptr<TTemporaryWorkingDirectory> dir_;
    std::string cwd_;
    std::unique_ptr<TForm1> form_;

    std::string PathOf(const std::string &name) const { return cwd_ + "/" + name; }
    QString StatusText() const { return form_->_Status->Text(); }

    // Makes map files named name -> Rsc name in the working directory, then opens the window
    // there.
    void Open(std::initializer_list<std::pair<const char *, const char *>> files) {
        // The files are written before the window is built, because its constructor already lists
        // the working directory.
        for (const auto &[name, rsc] : files)
            MakeMapFileNamed(cwd_, name, rsc);
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

    // Enters a directory through the tree, with Enter on its line, and waits for the change.
    bool EnterByKeyboard(const std::string &path) {
        // Also used with the directory that is already open: entering it again re-reads the list
        // and the Rsc names. The second check makes sure that the file list went along with the
        // tree.
        return EnterWithKeyboard(*form_, path) && form_->_MapList->Directory() == path;
    }

    // Picks a drive from the drive box's list, as a user does, and lets the handlers run.
    bool ChooseDrive(int drive) {
        TDriveComboBox *drives = form_->_Drive;
        drives->setFocus();
        // The popup is really opened and confirmed with Return, so the box's own handling of a
        // user's choice runs. Setting the index from code could bypass it.
        drives->showPopup();
        QAbstractItemView *popup = drives->view();
        popup->setCurrentIndex(popup->model()->index(drive, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        return SettleEvents();
    }

private slots:
    void init() {
        dir_ = std::make_unique<TTemporaryWorkingDirectory>();
        cwd_ = dir_->Path();
        QVERIFY(!cwd_.empty());
    }

    void cleanup() {
        // The window goes first, so that whatever is still open afterwards counts as stray, and so
        // that no window is left looking at a directory being removed.
        form_.reset();
        QCOMPARE(StrayWindowCount(), 0);
        dir_.reset();
    }

    // The files do hold "topo", yet the rename leaves them alone: the rows are still plain, and an
    // entry whose Rsc name has not been read does not match. No box appears either.
    void startsAtTheWorkingDirectoryWithPlainEntriesAndTheButtonDoesNothing() {
        Open({{"b.sit", "topo"}, {"A.map", "topo"}, {"c.MAP", "other"}});
        const std::string before = ReadWholeFile(PathOf("A.map"));

        QCOMPARE(form_->objectName(), QStringLiteral("Form1"));
        QCOMPARE(form_->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(form_->_DirList->Directory(), cwd_);
        QCOMPARE(form_->_MapList->Directory(), cwd_);
        QCOMPARE(form_->_Drive->currentIndex(), form_->_Drive->DriveOf(cwd_));
        QCOMPARE(ShownEntries(*form_), QStringList({"A.map", "b.sit", "c.MAP"}));
        QCOMPARE(form_->Label1->text(), QStringLiteral("Old Rsc Name"));
        QCOMPARE(form_->Label2->text(), QStringLiteral("New Rsc Name"));
        QVERIFY(form_->Label2->font().bold());
        QCOMPARE(form_->Replace->text(), QStringLiteral("Переименовать"));
        QCOMPARE(form_->font().pixelSize(), 11);
        QVERIFY(form_->_rsc->text().isEmpty() && form_->_newRsc->text().isEmpty());
        QCOMPARE(form_->_MapList->selectionMode(), QAbstractItemView::ExtendedSelection);
        QTRY_COMPARE(QApplication::focusWidget(), form_->_MapList);

        const TErrorBoxWatch watch;
        QVERIFY(PressReplace(*form_, QStringLiteral("topo"), QStringLiteral("new")));
        QCOMPARE(watch.Count(), std::size_t(0));
        QCOMPARE(ReadWholeFile(PathOf("A.map")), before);
        QCOMPARE(ShownEntries(*form_), QStringList({"A.map", "b.sit", "c.MAP"}));
    }

    // The rows as drawn: each as high as designed and the next straight below it. A fresh
    // control in the window's font draws its rows at another height, so the check holds only
    // where the window sets the height.
    void theListsDrawTheirRowsAtTheDesignedHeights_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("designed");
        QTest::newRow("_MapList") << QStringLiteral("_MapList") << 13;
        QTest::newRow("_DirList") << QStringLiteral("_DirList") << 16;
    }

    void theListsDrawTheirRowsAtTheDesignedHeights() {
        QFETCH(QString, control);
        QFETCH(int, designed);
        Open({{"a.map", "topo"}, {"b.map", "topo"}, {"c.map", "topo"}});
        const auto *list = form_->findChild<QAbstractItemView *>(control);
        QVERIFY(list);

        // A control of the same class, font and size, but without the window's row height. It is
        // set up through its own type first, because SetMask and SetDirectory are not part of
        // QAbstractItemView.
        std::unique_ptr<QAbstractItemView> fresh;
        if (control == QStringLiteral("_MapList")) {
            auto files = std::make_unique<TFileListBox>();
            files->SetMask("*.map");
            files->SetDirectory(cwd_);
            fresh = std::move(files);
        } else {
            auto tree = std::make_unique<TDirectoryListBox>();
            tree->SetDirectory(cwd_);
            fresh = std::move(tree);
        }
        fresh->setFont(list->font());
        fresh->resize(list->size());
        fresh->show();
        QVERIFY(QTest::qWaitForWindowExposed(fresh.get()));
        QVERIFY(fresh->model()->rowCount() >= 3);
        const int natural = fresh->visualRect(fresh->model()->index(0, 0)).height();
        // Guards the test itself: if the natural height were already 13 or 16, the checks below
        // would pass even when the window had set nothing.
        QVERIFY2(natural != designed, "a fresh control already draws the designed height");

        QVERIFY(list->model()->rowCount() >= 3);
        // Compares the pairs (0, 1) and (1, 2), which is why three rows are required. Height and
        // distance are checked apart, since a gap between rows would leave the height right.
        for (int row = 0; row + 1 < 3; ++row) {
            const QRect here = list->visualRect(list->model()->index(row, 0));
            const QRect next = list->visualRect(list->model()->index(row + 1, 0));
            QCOMPARE(here.height(), designed);
            QCOMPARE(next.top() - here.top(), designed);
        }
    }

    void everyControlSitsWhereTheTableSays_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("designed");
        QTest::addColumn<QRect>("enlarged");
        for (const TPlace &place : kPlaces) {
            QTest::newRow(place.control)
                << QString::fromLatin1(place.control) << QString::fromLatin1(place.parent)
                << place.designed << place.enlarged;
        }
    }

    void everyControlSitsWhereTheTableSays() {
        QFETCH(QString, control);
        QFETCH(QString, parent);
        QFETCH(QRect, designed);
        QFETCH(QRect, enlarged);
        Open({});
        QCOMPARE(form_->pos(), QPoint(203, 110));
        QCOMPARE(form_->size(), QSize(406, 444));
        const auto *widget = form_->findChild<QWidget *>(control);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), designed);

        form_->resize(600, 700);
        // The map list is the signal that the new size has been laid out; only then is the control
        // under test compared. With 600 x 700 the list gets 600 - 159 = 441 wide and 700 - 93 =
        // 607 high.
        QTRY_COMPARE(form_->_MapList->geometry(), kPlaces[0].enlarged);
        QCOMPARE(widget->geometry(), enlarged);
    }

    void focusRunsInTheTablesOrder() {
        Open({{"a.map", "topo"}});
        QTRY_COMPARE(QApplication::focusWidget(), form_->_MapList);
        // Starts after the map list, which has the focus at first, and ends with it, so the loop
        // also proves that the order closes into a ring.
        const QWidget *order[] = {form_->_Drive, form_->_DirList, form_->_newRsc,
                                  form_->_rsc,   form_->Replace,  form_->_MapList};
        for (const QWidget *next : order) {
            // The key goes to whatever has the focus now, so each step starts where the previous
            // one ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), next->objectName());
        }
    }

    void enteringDirectoriesRefillsAndDecoratesTheList() {
        const std::string sub = cwd_ + "/sub";
        QVERIFY(mkdir(sub.c_str(), 0755) == 0);
        MakeMapFileNamed(sub, "s1.sit", "sub_topo");
        // An empty Rsc name still counts as read: its row ends in the backslash and a blank, which
        // sets it apart from a plain row.
        MakeMapFileNamed(sub, "s2.map", "");
        Open({{"top.map", "topo"}});

        QVERIFY(EnterByKeyboard(sub));
        QCOMPARE(ShownEntries(*form_), QStringList({"s1.sit \\ sub_topo", "s2.map \\ "}));

        // Back up with a double click on the parent's line.
        TDirectoryListBox *tree = form_->_DirList;
        int parentLine = 0;
        while (tree->LinePath(parentLine) != cwd_)
            ++parentLine;
        const QPoint line = tree->visualRect(tree->model()->index(parentLine, 0)).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, line);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, line);
        QTRY_COMPARE(form_->_MapList->Directory(), cwd_);
        QCOMPARE(ShownEntries(*form_), QStringList({"top.map \\ topo"}));
    }

    void theDrivesAreRealFileSystemsRootFirst() {
        Open({});
        const TDriveComboBox *drives = form_->_Drive;
        QVERIFY(drives->DriveCount() >= 1);
        QCOMPARE(drives->MountPoint(0), std::string("/"));
        QCOMPARE(drives->itemText(0), QStringLiteral("/"));
        for (int drive = 1; drive < drives->DriveCount(); ++drive) {
            const std::string &point = drives->MountPoint(drive);
            QVERIFY2(point.rfind("/proc", 0) != 0 && point.rfind("/sys", 0) != 0, point.c_str());
            // Compares neighbours only, so this catches a mount point listed twice in a row.
            QVERIFY(point != drives->MountPoint(drive - 1));
        }
        for (const char *type : {"proc", "sysfs", "cgroup2", "devpts", "tracefs", "autofs"})
            QVERIFY2(!IsRealFileSystem(type), type);
        for (const char *type : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "vfat", "nfs4"})
            QVERIFY2(IsRealFileSystem(type), type);
    }

    void choosingADriveGoesWhereTheTreeLastWasOnIt() {
        // A second drive of our own: to the drive box a mount point is just a directory.
        const std::string other = cwd_ + "/other";
        const std::string deeper = other + "/deeper";
        QVERIFY(mkdir(other.c_str(), 0755) == 0 && mkdir(deeper.c_str(), 0755) == 0);
        MakeMapFileNamed(other, "top.map", "at_mount");
        MakeMapFileNamed(deeper, "deep.map", "far");
        Open({{"home.map", "topo"}});
        TDriveComboBox *drives = form_->_Drive;
        drives->SetMountPoints({"/", other});
        // The working directory lies above the second mount point, so it belongs to the root drive
        // even though the other one is nested inside it.
        QCOMPARE(drives->currentIndex(), 0);
        const auto choose = [this](int drive) { return ChooseDrive(drive); };
        // Not visited yet: its mount point.
        QVERIFY(choose(1));
        QCOMPARE(form_->_DirList->Directory(), other);
        QCOMPARE(ShownEntries(*form_), QStringList({"top.map \\ at_mount"}));
        QVERIFY(EnterByKeyboard(deeper));
        // Both mount points are on one file system here, so the longest one above the directory
        // decides: "/" and other both lead to deeper, and other wins.
        QCOMPARE(drives->currentIndex(), 1);

        QVERIFY(choose(0));
        // The root drive was last at the working directory, so choosing it goes back there and not
        // to "/".
        QCOMPARE(form_->_MapList->Directory(), cwd_);
        QCOMPARE(ShownEntries(*form_), QStringList({"home.map \\ topo"}));
        QCOMPARE(drives->currentIndex(), 0);

        QVERIFY(choose(1));
        // Moving away kept the drive's last directory: the second choice lands in deeper, whereas
        // the first one went to the mount point.
        QCOMPARE(form_->_MapList->Directory(), deeper);
        QCOMPARE(ShownEntries(*form_), QStringList({"deep.map \\ far"}));

        // The drive already shown: nothing moves.
        QVERIFY(EnterByKeyboard(other));
        // Choosing the drive that is already current must neither move the tree nor bring back
        // deeper, where this drive had been before.
        QVERIFY(choose(1));
        QCOMPARE(form_->_DirList->Directory(), other);
    }

    // The directory last visited on a drive is removed while the tree is elsewhere: the drive
    // takes the tree to the nearest ancestor that is still there, every time it is chosen.
    void aDriveWhoseLastDirectoryWasRemovedOpensTheNearestAncestor() {
        const std::string other = cwd_ + "/other";
        const std::string middle = other + "/middle";
        const std::string deepest = middle + "/deepest";
        for (const std::string &path : {other, middle, deepest})
            QVERIFY(mkdir(path.c_str(), 0755) == 0);
        MakeMapFileNamed(middle, "m.map", "middle");
        Open({{"home.map", "topo"}});
        TDriveComboBox *drives = form_->_Drive;
        drives->SetMountPoints({"/", other});
        QVERIFY(ChooseDrive(1));
        QVERIFY(EnterByKeyboard(middle));
        QVERIFY(EnterByKeyboard(deepest));

        const TErrorBoxWatch watch;
        QVERIFY(ChooseDrive(0));
        QVERIFY(rmdir(deepest.c_str()) == 0);
        // Two rounds, because the first fallback must not spoil what the drive remembers: the
        // second choice has to arrive at middle again.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(ChooseDrive(1));
            QCOMPARE(drives->currentIndex(), 1);
            QCOMPARE(form_->_DirList->Directory(), middle);
            QCOMPARE(ShownEntries(*form_), QStringList({"m.map \\ middle"}));
            QVERIFY(ChooseDrive(0));
            QCOMPARE(form_->_DirList->Directory(), cwd_);
        }

        // With every directory below it gone, the drive opens at its mount point.
        QVERIFY(unlink((middle + "/m.map").c_str()) == 0 && rmdir(middle.c_str()) == 0);
        // The map file and middle are gone now, so the walk upwards passes both removed levels and
        // ends at the mount point, still without an error box.
        QVERIFY(ChooseDrive(1));
        QCOMPARE(form_->_DirList->Directory(), other);
        QCOMPARE(drives->currentIndex(), 1);
        QCOMPARE(watch.Count(), std::size_t(0));
    }

    // A link from the root file system into another one: the directory behind it belongs to
    // the drive of the file system it is on, whatever its path reads, and each drive keeps its
    // own last directory.
    void aDirectoryReachedThroughALinkBelongsToTheDriveOfItsFileSystem() {
        // Needs two real file systems, one for the link and one for its target, with the link's
        // side on the root. Where the machine does not offer that, the test is skipped, since it
        // could prove nothing.
        const std::string mount = WritableMountOtherThan(cwd_);
        if (mount.empty())
            QSKIP("no writable real file system other than the working directory's is mounted");
        if (DeviceOf(cwd_) != DeviceOf("/"))
            QSKIP("the temporary directory is not on the root file system");
        // QTemporaryDir replaces the XXXXXX with random characters, so parallel runs do not
        // collide on the shared mount.
        QTemporaryDir farDir(QString::fromStdString(mount + "/maprsc-link-XXXXXX"));
        QVERIFY(farDir.isValid());
        const std::string far = farDir.path().toStdString();
        MakeMapFileNamed(far, "far.map", "far_away");
        const std::string link = cwd_ + "/away";
        QVERIFY(symlink(far.c_str(), link.c_str()) == 0);
        Open({{"home.map", "topo"}});
        TDriveComboBox *drives = form_->_Drive;
        drives->SetMountPoints({"/", mount});
        QCOMPARE(drives->currentIndex(), 0);

        const TErrorBoxWatch watch;
        QVERIFY(EnterByKeyboard(link));
        // The link's path starts in the working directory, so its text points to the root drive.
        // The expected 1 can only come from the file system behind it.
        QCOMPARE(drives->currentIndex(), 1);
        QCOMPARE(ShownEntries(*form_), QStringList({"far.map \\ far_away"}));

        // The root drive still holds the working directory, the other one the link.
        QVERIFY(ChooseDrive(0));
        QCOMPARE(form_->_DirList->Directory(), cwd_);
        QCOMPARE(drives->currentIndex(), 0);
        QVERIFY(ChooseDrive(1));
        // The drive remembers the path as it was entered, through the link, and not the resolved
        // directory on the mount.
        QCOMPARE(form_->_DirList->Directory(), link);
        QCOMPARE(drives->currentIndex(), 1);

        // Once the link leads nowhere, the way up from it leaves the drive at once: the drive
        // opens at its mount point, not at the working directory above the link.
        QVERIFY(ChooseDrive(0));
        // Removing the target leaves the link dangling. Its parent exists but is on the root file
        // system, so a search that looked at paths alone would stop there, on the wrong drive.
        QVERIFY(unlink((far + "/far.map").c_str()) == 0);
        farDir.remove();
        QVERIFY(ChooseDrive(1));
        QCOMPARE(form_->_DirList->Directory(), mount);
        QCOMPARE(drives->currentIndex(), 1);
        QCOMPARE(watch.Count(), std::size_t(0));
    }

    // Which drive holds a directory, from the file system each path is on (numbered here)
    // rather than from the text of the path.
    void theDriveOfADirectoryFollowsItsFileSystem_data() {
        using Drives = std::vector<TPathOnFileSystem>;
        // The cells are: the drives with their file system numbers, the directory with its own,
        // the path after links are followed, and the index of the expected drive.
        QTest::addColumn<Drives>("drives");
        QTest::addColumn<TPathOnFileSystem>("directory");
        QTest::addColumn<std::string>("resolved");
        QTest::addColumn<int>("drive");
        const Drives rootAndMnt = {{"/", 1}, {"/mnt", 2}};
        // The directory is on file system 2, which only "/mnt" has, so the answer is 1 although
        // "/home/u/away" reads as below "/".
        QTest::newRow("a link into another file system")
            << rootAndMnt << TPathOnFileSystem{"/home/u/away", 2} << std::string("/mnt/x") << 1;
        // The path lies below "/mnt", but the directory is now on file system 1, that of "/". The
        // file system wins over the text, which gives 0.
        QTest::newRow("below a mount point, but that file system is gone")
            << rootAndMnt << TPathOnFileSystem{"/mnt/x", 1} << std::string("/mnt/x") << 0;
        // File system 2 fits both "/a" and "/b", so the resolved path has to break the tie: "/b/x"
        // is below "/b", index 2. The unresolved "/home/link" is below neither.
        QTest::newRow("two mounts of one file system, reached through a link")
            << Drives{{"/", 1}, {"/a", 2}, {"/b", 2}} << TPathOnFileSystem{"/home/link", 2}
            << std::string("/b/x") << 2;
        // Both drives fit by file system and both are above the path; "/data" is longer than "/",
        // so index 1.
        QTest::newRow("one file system, the longest mount point above")
            << Drives{{"/", 1}, {"/data", 1}} << TPathOnFileSystem{"/data/x", 1}
            << std::string("/data/x") << 1;
        // A directory that cannot be examined has no number and no resolved path. What remains is
        // the text, and "/mnt/gone" is below "/mnt".
        QTest::newRow("file system unknown: by the path")
            << rootAndMnt << TPathOnFileSystem{"/mnt/gone", std::nullopt} << std::string() << 1;
        // No drive has number 7, so the choice falls back to the path, where only "/" is above
        // "/proc/1".
        QTest::newRow("no drive on its file system: by the path")
            << rootAndMnt << TPathOnFileSystem{"/proc/1", 7} << std::string("/proc/1") << 0;
    }

    void theDriveOfADirectoryFollowsItsFileSystem() {
        using Drives = std::vector<TPathOnFileSystem>;
        QFETCH(Drives, drives);
        QFETCH(TPathOnFileSystem, directory);
        QFETCH(std::string, resolved);
        QTEST(DriveHolding(drives, directory, resolved), "drive");
    }

    void aDriveThatCannotBeEnteredChangesNothing() {
        const std::string gone = cwd_ + "/gone";
        QVERIFY(mkdir(gone.c_str(), 0755) == 0);
        Open({{"home.map", "topo"}});
        TDriveComboBox *drives = form_->_Drive;
        drives->SetMountPoints({"/", gone});
        // Enters the current directory again so that its row is decorated; the last check can then
        // tell an untouched list from one that was merely listed anew.
        QVERIFY(EnterByKeyboard(cwd_));
        QVERIFY(rmdir(gone.c_str()) == 0);

        const TErrorBoxWatch watch;
        drives->setFocus();
        // Down on the closed box picks the next drive directly, a second way to choose one beside
        // the popup. The drive's own mount point is missing, so no directory on it is left to fall
        // back to, and an error box appears.
        QTest::keyClick(drives, Qt::Key_Down);
        QVERIFY(SettleEvents());
        QCOMPARE(watch.Count(), std::size_t(1));
        QCOMPARE(watch.Boxes().front().text,
                 QString::fromStdString("Cannot read directory \"" + gone +
                                        "\". No such file or directory"));
        // The box had already moved to the next entry by the key press, so it must be set back to
        // the drive that the tree is still on.
        QCOMPARE(drives->currentIndex(), 0);
        QCOMPARE(form_->_DirList->Directory(), cwd_);
        QCOMPARE(ShownEntries(*form_), QStringList({"home.map \\ topo"}));
    }

    void aWholeRenameThroughTheWindow() {
        // Covers the rule for matching: equal to the old name, longer than it, containing it
        // further in, and differing only in case. The first two are renamed, the others are left
        // alone.
        Open({{"a.map", "topo"}, {"b.sit", "topo_1"}, {"c.map", "xtopo"}, {"d.map", "TOPO"}});
        std::map<std::string, std::string> before;
        for (const char *name : {"a.map", "b.sit", "c.map", "d.map"})
            before[name] = ReadWholeFile(PathOf(name));
        QVERIFY(EnterByKeyboard(cwd_));

        const TErrorBoxWatch watch;
        // The blanks around the old name are ignored for matching. Those around the new name stay
        // in the rows for now but are not written to the files.
        QVERIFY(PressReplace(*form_, QStringLiteral(" topo "), QStringLiteral(" Карта ")));
        QCOMPARE(watch.Count(), std::size_t(0));
        QCOMPARE(ShownEntries(*form_), QStringList({QStringLiteral("a.map \\  Карта "),
                                             QStringLiteral("b.sit \\  Карта "), "c.map \\ xtopo",
                                             "d.map \\ TOPO"}));
        const std::string stored = "\xCA\xE0\xF0\xF2\xE0.rsc"; // Карта in Windows-1251
        for (const char *name : {"a.map", "b.sit"}) {
            const std::string now = ReadWholeFile(PathOf(name));
            std::string expected = before[name];
            // The written name is 5 letters, ".rsc" and a zero byte, 10 bytes in all. The rest of
            // the expected content is the earlier file, so one byte changed elsewhere, or a
            // changed length, fails the comparison.
            expected.replace(288, stored.size() + 1, stored + '\0');
            QCOMPARE(now, expected);
        }
        QCOMPARE(ReadWholeFile(PathOf("c.map")), before["c.map"]);
        QCOMPARE(ReadWholeFile(PathOf("d.map")), before["d.map"]);

        // The next directory change reads the trimmed names back.
        QVERIFY(EnterByKeyboard(cwd_));
        QCOMPARE(ShownEntries(*form_).front(), QStringLiteral("a.map \\ Карта"));
    }

    // Ctrl+Z from any control takes the rename back, Ctrl+Y does it again; in an edit box
    // with typing of its own to undo, Ctrl+Z undoes that first.
    void ctrlZTakesARenameBackAndCtrlYDoesItAgain() {
        // The two matching names differ, and both become "x". Undo must therefore give each file
        // its own former name back, which renaming "x" to one old name could not do.
        Open({{"a.map", "topo100"}, {"b.map", "topo50"}, {"c.map", "other"}});
        QVERIFY(EnterByKeyboard(cwd_));
        const auto files = [this] {
            std::map<std::string, std::string> now;
            for (const char *name : {"a.map", "b.map", "c.map"})
                now[name] = ReadWholeFile(PathOf(name));
            return now;
        };
        const auto before = files();
        const QStringList shownBefore = ShownEntries(*form_);
        const TErrorBoxWatch watch;
        QVERIFY(PressReplace(*form_, QStringLiteral("topo"), QStringLiteral("x")));
        QCOMPARE(StatusText(), QStringLiteral("2 files renamed. Ctrl+Z takes it back"));
        const auto renamed = files();
        QVERIFY(renamed != before);

        // The new name's box has typing to undo: Ctrl+Z there undoes the typing.
        QTest::keyClick(form_->_newRsc, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(SettleEvents());
        QCOMPARE(form_->_newRsc->text(), QString());
        // The files are compared as well, because the shortcut must not reach the window while the
        // edit box still uses it.
        QCOMPARE(files(), renamed);

        form_->_MapList->setFocus();
        QTest::keyClick(form_->_MapList, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(SettleEvents());
        QCOMPARE(files(), before);
        // The rows return to their decorated texts without the directory being opened again.
        QCOMPARE(ShownEntries(*form_), shownBefore);
        QCOMPARE(StatusText(), QStringLiteral("2 files restored"));

        QTest::keyClick(form_->Replace, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(SettleEvents());
        QCOMPARE(files(), renamed);
        QCOMPARE(StatusText(), QStringLiteral("2 files renamed. Ctrl+Z takes it back"));
        // Ctrl+Shift+Z is another key for doing a rename again. The rename has just been done
        // again, so nothing is left and the status line says so.
        QTest::keyClick(form_->Replace, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(SettleEvents());
        QCOMPARE(StatusText(), QStringLiteral("Nothing to do again here"));

        // An edit box with nothing of its own to undo leaves Ctrl+Z to the window.
        form_->_rsc->setText(QStringLiteral("topo"));
        // QLineEdit's setText clears its undo history, unlike typing. The box thus has nothing to
        // take back, and the key reaches the window, which restores the files.
        QTest::keyClick(form_->_rsc, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(SettleEvents());
        QCOMPARE(files(), before);
        QTest::keyClick(form_->_rsc, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(SettleEvents());
        QCOMPARE(StatusText(), QStringLiteral("Nothing to take back here"));
        QCOMPARE(watch.Count(), std::size_t(0));
    }

    void selectedEntriesPlayNoPartInTheRename() {
        Open({{"a.map", "keep"}, {"b.map", "old"}, {"c.map", "keep"}, {"d.map", "old"}});
        QVERIFY(EnterByKeyboard(cwd_));
        TFileListBox *list = form_->_MapList;
        const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                              list->visualRect(list->model()->index(row, 0)).center());
        };
        // Selects the two files that must stay as they are and leaves the matching ones
        // unselected. A rename that followed the selection would write exactly the wrong files.
        clickRow(0, {});
        clickRow(2, Qt::ControlModifier);
        QCOMPARE(list->selectionModel()->selectedRows().size(), 2);

        QVERIFY(PressReplace(*form_, QStringLiteral("old"), QStringLiteral("new")));
        // The explicit length puts the zero byte into the expected string, which would otherwise
        // end before it: 4 + 4 + 1 = 9 bytes for "keep.rsc".
        QCOMPARE(FieldOf(PathOf("a.map"), 9), std::string("keep.rsc\0", 9));
        QCOMPARE(FieldOf(PathOf("b.map"), 8), std::string("new.rsc\0", 8));
        QCOMPARE(FieldOf(PathOf("c.map"), 9), std::string("keep.rsc\0", 9));
        QCOMPARE(FieldOf(PathOf("d.map"), 8), std::string("new.rsc\0", 8));
        QCOMPARE(list->selectionModel()->selectedRows().size(), 2);
    }

    void aFileHeldOpenStopsTheDecorationPassAndTheWindowGoesOn() {
        Open({{"a.map", "r1"}, {"b.map", "r2"}, {"c.map", "r3"}, {"d.map", "r4"}, {"e.map", "r5"}});
        {
            // Held before the directory is entered, so the decoration pass meets it. The pass goes
            // down the rows: a and b are already read, while c and all after it stay plain.
            const THeldOpen held(PathOf("c.map"));
            const TErrorBoxWatch watch;
            QVERIFY(EnterByKeyboard(cwd_));
            QCOMPARE(watch.Count(), std::size_t(1));
            const auto &box = watch.Boxes().front();
            QCOMPARE(box.text, QString::fromStdString(HeldOpenMessage(PathOf("c.map"))));
            QCOMPARE(box.title, QStringLiteral("maprsc"));
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(ShownEntries(*form_),
                     QStringList({"a.map \\ r1", "b.map \\ r2", "c.map", "d.map", "e.map"}));
            // The pass was left by an error, and the wait cursor must be gone all the same.
            QCOMPARE(QApplication::overrideCursor(), nullptr);
        }
        // A new watch after the block, so its count starts at zero. The file has been released,
        // and entering the directory again decorates all five rows.
        const TErrorBoxWatch watch;
        QVERIFY(EnterByKeyboard(cwd_));
        QCOMPARE(watch.Count(), std::size_t(0));
        QCOMPARE(ShownEntries(*form_), QStringList({"a.map \\ r1", "b.map \\ r2", "c.map \\ r3",
                                             "d.map \\ r4", "e.map \\ r5"}));
    }

    void aFileHeldOpenStopsTheRenamePassAndTheWindowGoesOn() {
        Open({{"a.map", "old"}, {"b.map", "old"}, {"c.map", "old"}});
        QVERIFY(EnterByKeyboard(cwd_));
        const std::string bBefore = ReadWholeFile(PathOf("b.map"));
        const std::string cBefore = ReadWholeFile(PathOf("c.map"));
        {
            // Taken only after the decoration pass is through, so that the rename is what meets
            // the held file. By then a.map has been written, and it stays renamed: a stopped pass
            // does not roll back.
            const THeldOpen held(PathOf("b.map"), THeldOpen::Mode::ReadWrite);
            const TErrorBoxWatch watch;
            QVERIFY(PressReplace(*form_, QStringLiteral("old"), QStringLiteral("new")));
            QCOMPARE(watch.Count(), std::size_t(1));
            QCOMPARE(watch.Boxes().front().text,
                     QString::fromStdString(HeldOpenMessage(PathOf("b.map"))));
            QCOMPARE(ShownEntries(*form_), QStringList({"a.map \\ new", "b.map \\ old", "c.map \\ old"}));
            QCOMPARE(FieldOf(PathOf("a.map"), 8), std::string("new.rsc\0", 8));
            QCOMPARE(ReadWholeFile(PathOf("b.map")), bBefore);
            QCOMPARE(ReadWholeFile(PathOf("c.map")), cBefore);
            QCOMPARE(QApplication::overrideCursor(), nullptr);
        }
        const TErrorBoxWatch watch;
        // The names typed before are still in the boxes, so a click is enough. The pass picks up
        // the rest: a.map now holds "new", no longer matches "old", and is left as it is.
        QTest::mouseClick(form_->Replace, Qt::LeftButton);
        QVERIFY(SettleEvents());
        QCOMPARE(watch.Count(), std::size_t(0));
        QCOMPARE(ShownEntries(*form_), QStringList({"a.map \\ new", "b.map \\ new", "c.map \\ new"}));
        QCOMPARE(FieldOf(PathOf("c.map"), 8), std::string("new.rsc\0", 8));
    }

    // A character that can't be stored is refused before any file is touched, and the box
    // says which name holds it. Control characters come in by pasting, which the edit box
    // takes as it is.
    void aTypedCharacterThatCannotBeStoredWritesNothing_data() {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("named");
        QTest::newRow("outside Windows-1251, in the new name")
            << QStringLiteral("old") << QStringLiteral("Karte_ä")
            << QStringLiteral("New Rsc Name holds the character \"ä\" (U+00E4)");
        QTest::newRow("outside Windows-1251, in the old name")
            << QStringLiteral("地") << QStringLiteral("new")
            << QStringLiteral("Old Rsc Name holds the character \"地\" (U+5730)");
        // The length 4 is given because the text holds a zero in third place; without it the
        // string would end after "ne" and the case would test nothing.
        QTest::newRow("a zero byte pasted into the new name")
            << QStringLiteral("old") << QString::fromUtf16(u"ne\u0000w", 4)
            << QStringLiteral("New Rsc Name holds a control character (code 0)");
        QTest::newRow("a tab pasted into the new name")
            << QStringLiteral("old") << QStringLiteral("ne\tw")
            << QStringLiteral("New Rsc Name holds a control character (code 9)");
    }

    void aTypedCharacterThatCannotBeStoredWritesNothing() {
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(QString, named);
        Open({{"a.map", "old"}, {"b.map", "old"}});
        // Reads the Rsc names first, so both files do match "old". Without that, nothing would be
        // written anyway and the test would say little.
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        const std::string aBefore = ReadWholeFile(PathOf("a.map"));
        const std::string bBefore = ReadWholeFile(PathOf("b.map"));

        const TErrorBoxWatch watch;
        for (const auto &[edit, text] : {std::pair{form_->_rsc, oldName}, {form_->_newRsc, newName}}) {
            edit->clear();
            edit->insert(text); // as a paste does
            // Makes sure the box kept the character. If it had filtered it out, the refusal
            // checked below could not be put down to the name.
            QCOMPARE(edit->text(), text);
        }
        QTest::mouseClick(form_->Replace, Qt::LeftButton);
        QVERIFY(SettleEvents());
        QCOMPARE(watch.Count(), std::size_t(1));
        QVERIFY2(watch.Boxes().front().text.startsWith(named),
                 qPrintable(watch.Boxes().front().text));
        QCOMPARE(ReadWholeFile(PathOf("a.map")), aBefore);
        QCOMPARE(ReadWholeFile(PathOf("b.map")), bBefore);
        QCOMPARE(ShownEntries(*form_), QStringList({"a.map \\ old", "b.map \\ old"}));
    }

    // A file renamed by someone else since the list was read: the box names it and what it
    // holds now, Cyrillic Rsc names shown as such, and nothing from it on is written.
    void aRenameStopsAtAFileThatChangedSinceTheListWasRead() {
        Open({{"a.map", "old"}, {"b.map", "old"}, {"c.map", "old"}});
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        // Rewrites the file behind the window's back: the row still says "old" while the file
        // holds another name.
        MakeMapFileNamed(cwd_, "b.map", "\xEA\xE0\xF0\xF2\xE0"); // "карта" in Windows-1251
        const std::string bBefore = ReadWholeFile(PathOf("b.map"));
        const std::string cBefore = ReadWholeFile(PathOf("c.map"));

        const TErrorBoxWatch watch;
        QVERIFY(PressReplace(*form_, QStringLiteral("old"), QStringLiteral("new")));
        QCOMPARE(watch.Count(), std::size_t(1));
        QCOMPARE(watch.Boxes().front().text,
                 QStringLiteral("The file \"") + QString::fromStdString(PathOf("b.map")) +
                     QStringLiteral("\" now holds the Rsc name \"карта\", not \"old\" as listed, so "
                                    "neither it nor the files after it were changed. Open the "
                                    "directory again to re-read the Rsc names."));
        // The file before the changed one was already written and stays so; the stop covers b.map
        // and what comes after it.
        QCOMPARE(FieldOf(PathOf("a.map"), 8), std::string("new.rsc\0", 8));
        QCOMPARE(ReadWholeFile(PathOf("b.map")), bBefore);
        QCOMPARE(ReadWholeFile(PathOf("c.map")), cBefore);
        QCOMPARE(ShownEntries(*form_),
                 QStringList({"a.map \\ new", "b.map \\ old", "c.map \\ old"}));

        // Opened again, the list shows what the file holds, and the button works on it.
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        QCOMPARE(ShownEntries(*form_),
                 QStringList({"a.map \\ new", "b.map \\ карта", "c.map \\ old"}));
    }

    // As the old name is typed, the rows whose files the button would write are bold and the
    // status line counts them; the button then writes exactly those files.
    void typingShowsInBoldExactlyTheEntriesTheButtonWouldWrite_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("bold");
        QTest::addColumn<QString>("status");
        QTest::newRow("the start of Rsc names")
            << QStringLiteral("topo") << QStringList{"a.map", "b.sit"}
            << QStringLiteral("2 of 6 files match");
        QTest::newRow("blanks around") << QStringLiteral(" topo  ") << QStringList{"a.map", "b.sit"}
                                       << QStringLiteral("2 of 6 files match");
        QTest::newRow("case counts") << QStringLiteral("TOPO") << QStringList{"d.map"}
                                     << QStringLiteral("1 of 6 files match");
        QTest::newRow("Cyrillic") << QStringLiteral("Кар") << QStringList{"f.map"}
                                  << QStringLiteral("1 of 6 files match");
        // An empty old name is the start of any Rsc name, so all six match, including e.map, whose
        // Rsc name is empty itself.
        QTest::newRow("empty: every entry, the empty Rsc name too")
            << QString() << QStringList{"a.map", "b.sit", "c.map", "d.map", "e.map", "f.map"}
            << QStringLiteral("6 of 6 files match");
        QTest::newRow("nothing") << QStringLiteral("topo_2") << QStringList{}
                                 << QStringLiteral("0 of 6 files match");
        QTest::newRow("outside Windows-1251: no match and no box")
            << QStringLiteral("topoä") << QStringList{} << QStringLiteral("0 of 6 files match");
    }

    void typingShowsInBoldExactlyTheEntriesTheButtonWouldWrite() {
        QFETCH(QString, typed);
        QFETCH(QStringList, bold);
        QFETCH(QString, status);
        Open({{"a.map", "topo"}, {"b.sit", "topo_1"}, {"c.map", "xtopo"}, {"d.map", "TOPO"},
              {"e.map", ""}, {"f.map", "\xCA\xE0\xF0\xF2\xE0"}}); // Карта in Windows-1251
        QVERIFY(EnterByKeyboard(cwd_));
        std::map<QString, std::string> before;
        for (const QString &row : ShownEntries(*form_)) {
            const QString name = row.section(QStringLiteral(" \\ "), 0, 0);
            before[name] = ReadWholeFile(PathOf(name.toStdString()));
        }

        const TErrorBoxWatch watch;
        // Types something without a match first. The row with the empty name would otherwise
        // change nothing in an empty box, and its bold rows could not be traced to the typing.
        TypeInto(form_->_rsc, QStringLiteral("zzz"));
        QVERIFY(SettleEvents());
        QCOMPARE(BoldEntries(*form_), QStringList());
        TypeInto(form_->_rsc, typed);
        QVERIFY(SettleEvents());
        QCOMPARE(BoldEntries(*form_), bold);
        QCOMPARE(StatusText(), status);
        QCOMPARE(watch.Count(), std::size_t(0));

        // Only the encodable names run: the button refuses the other.
        if (!form_->_rsc->EncodableText())
            return;
        QVERIFY(PressReplace(*form_, typed, QStringLiteral("renamed")));
        QCOMPARE(watch.Count(), std::size_t(0));
        // Collects the files whose bytes differ from the snapshot. The map runs in name order, as
        // do the rows, so the result can be compared with the bold list directly, order included.
        QStringList written;
        for (const auto &[name, bytes] : before) {
            if (ReadWholeFile(PathOf(name.toStdString())) != bytes)
                written << name;
        }
        QCOMPARE(written, bold);
    }

    // Before any directory is opened the entries show no Rsc name, so nothing matches.
    void plainEntriesAtStartUpMatchNothingAndSaySo() {
        Open({{"a.map", "topo"}, {"b.map", ""}});
        const QString hint = QStringLiteral("Open a directory to read the Rsc names");
        QCOMPARE(StatusText(), hint);
        // The empty name is the telling case: it matches any Rsc name that has been read, even
        // b.map's empty one, but not an entry whose name is still unknown.
        for (const QString &typed : {QStringLiteral("topo"), QString()}) {
            TypeInto(form_->_rsc, typed);
            QVERIFY(SettleEvents());
            QCOMPARE(BoldEntries(*form_), QStringList());
            QCOMPARE(StatusText(), hint);
        }
    }

    // A directory without map files says so, at start-up and once opened, rather than
    // counting none of none or asking for the directory that is open.
    void aDirectoryWithoutMapFilesSaysSo() {
        Open({});
        const QString none = QStringLiteral("No map files in this directory");
        QCOMPARE(StatusText(), none);
        QVERIFY(EnterByKeyboard(cwd_));
        TypeInto(form_->_rsc, QStringLiteral("topo"));
        QVERIFY(SettleEvents());
        QCOMPARE(StatusText(), none);
    }

    // The bold rows follow every change of the entries: a directory entered, a rename, a
    // decoration that stopped part-way. A pass then reports its own outcome on the status
    // line, which never keeps a count from before the pass; entries changed outside a pass
    // are counted at once.
    void theMatchesFollowTheEntries() {
        Open({{"a.map", "topo"}, {"b.map", "topo"}, {"c.map", "other"}});
        TypeInto(form_->_rsc, QStringLiteral("topo"));
        QVERIFY(SettleEvents());
        const QString before = StatusText();
        QVERIFY(EnterByKeyboard(cwd_));
        QCOMPARE(BoldEntries(*form_), QStringList({"a.map", "b.map"}));
        QVERIFY2(StatusText() != before, qPrintable(StatusText()));

        // Typing "topo" and pressing the button turns a and b into "other". The old name's box
        // still says "topo", so no row may remain bold.
        QVERIFY(PressReplace(*form_, QStringLiteral("topo"), QStringLiteral("other")));
        QCOMPARE(BoldEntries(*form_), QStringList());
        TypeInto(form_->_rsc, QStringLiteral("other"));
        QVERIFY(SettleEvents());
        QCOMPARE(BoldEntries(*form_), QStringList({"a.map", "b.map", "c.map"}));
        QCOMPARE(StatusText(), QStringLiteral("3 of 3 files match"));

        // Changes c.map on disk only. Its row stays bold until the directory is entered again,
        // when "topo_new" no longer matches "other".
        MakeMapFileNamed(cwd_, "c.map", "topo_new");
        QVERIFY(EnterByKeyboard(cwd_));
        QCOMPARE(BoldEntries(*form_), QStringList({"a.map", "b.map"}));
        QVERIFY2(!StatusText().contains(QLatin1String("3 of 3")), qPrintable(StatusText()));

        {
            const THeldOpen held(PathOf("b.map"));
            const TErrorBoxWatch watch;
            // With an empty old name every entry that has been read matches. The pass stops at the
            // held b.map, so only a.map is read and the bold rows show how far it got.
            TypeInto(form_->_rsc, QString());
            QVERIFY(EnterByKeyboard(cwd_));
            QCOMPARE(watch.Count(), std::size_t(1));
        }
        QCOMPARE(BoldEntries(*form_), QStringList({"a.map"}));

        // A list of 1,500 entries, two in three of them matching, decorated in one batch.
        TypeInto(form_->_rsc, QStringLiteral("topo"));
        QVERIFY(SettleEvents());
        TFileItems &items = form_->_MapList->Items();
        std::vector<std::string> names;
        for (int i = 0; i < 1500; ++i)
            names.push_back("sheet" + std::to_string(i) + ".map");
        // These names exist in memory only; no file is read for them. Assigning drops the earlier
        // Rsc names, so the status line goes straight back to the hint.
        items.Assign("/nowhere", std::move(names));
        QCOMPARE(StatusText(), QStringLiteral("Open a directory to read the Rsc names"));
        {
            const TFileItems::UpdateScope update(items);
            // Entries 2, 5, 8 and so on get "other", 500 of the 1,500, which leaves 1,000 for
            // "topo". The status is compared after the scope has closed, without running the event
            // loop.
            for (std::size_t i = 0; i < items.Count(); ++i)
                items.Decorate(i, i % 3 == 2 ? "other" : "topo");
        }
        QCOMPARE(StatusText(), QStringLiteral("1,000 of 1,500 files match"));
        QCOMPARE(BoldEntries(*form_).size(), 1000);
    }
};

MAPRSC_GUI_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
