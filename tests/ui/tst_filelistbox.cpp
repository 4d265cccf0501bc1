/*
 * Checks the file list through its Qt model and its painted view: which files it shows, how passes
 * change the row texts, and how many signals and paints a pass costs. Rows start as plain file
 * names; a decoration pass appends the Rsc name after a backslash, and a new listing takes it off
 * again. Batches of changes are wrapped in an update scope, whose end reports them together, so
 * signals and paints are counted after its block has closed. Failed listings must leave the rows
 * and the model untouched.
 */
#include "GuiTest.h"

#include "TestFiles.h"
#include "maplist/Passes.h"
#include "platform/Errors.h"
#include "platform/qt/FileListBox.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>

namespace {

// Reads the rows through the model's display data, so it returns the text a view would draw and
// not the stored names.
QStringList Shown(const TFileListBox &list) {
    QStringList rows;
    const QAbstractItemModel *model = list.model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString();
    return rows;
}

// Counts the paints of the widgets it watches.
class TPaintCount : public QObject {
public:
    // Keyed by the watched object. Looking up a widget that was not painted inserts and returns 0,
    // so the tests can read it without a check.
    std::map<const QObject *, int> paints;

    void Watch(QWidget *widget) { widget->installEventFilter(this); }

protected:
    // Counts and passes the event on. Returning true for a paint would swallow it and leave the
    // widget undrawn.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestFileListBox : public QObject {
    Q_OBJECT

private slots:
    void theModelStaysConsistentThroughRefillsAndPasses() {
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        MakeMapFileNamed(path, "b.sit", "topo");
        MakeMapFileNamed(path, "A.map", "topo_1");
        MakeMapFileNamed(path, "c.MAP", "other");
        WriteWholeFile(path + "/notes.txt", "not a map");

        TFileListBox list;
        list.SetMask("*.map;*.sit");
        // Attached before the first listing, so it follows the model through that reset, both
        // passes and the second listing, and reports broken model rules as test failures.
        QAbstractItemModelTester tester(list.model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.SetDirectory(path);
        QCOMPARE(Shown(list), QStringList({"A.map", "b.sit", "c.MAP"}));
        RunDecorationPass(list.Items());
        QCOMPARE(Shown(list), QStringList({"A.map \\ topo_1", "b.sit \\ topo", "c.MAP \\ other"}));
        // A match is on the start of the Rsc name and replaces all of it: "topo_1" becomes "new",
        // not "new_1", while "other" stays.
        RunRenamePass(list.Items(), "topo", "new");
        QCOMPARE(Shown(list), QStringList({"A.map \\ new", "b.sit \\ new", "c.MAP \\ other"}));
        list.SetDirectory(path);
        QCOMPARE(Shown(list), QStringList({"A.map", "b.sit", "c.MAP"}));
    }

    void entriesShowFileNamesAndWindows1251RscNames() {
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        // Two encodings meet in one row: the file name is UTF-8 on disk, the Rsc name inside the
        // file is Windows-1251. Both must come out as readable Cyrillic.
        MakeMapFileNamed(path, "\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.map", // карта.map
                         "\xD2\xCE\xCF\xCE"); // ТОПО in Windows-1251
        TFileListBox list;
        list.SetMask("*.map");
        list.SetDirectory(path);
        RunDecorationPass(list.Items());
        QCOMPARE(Shown(list), QStringList({QStringLiteral("карта.map \\ ТОПО")}));
    }

    void aPassOverManyEntriesRedrawsOnce() {
        TFileListBox list;
        std::vector<std::string> names;
        for (int i = 0; i < 100000; ++i)
            names.push_back("sheet" + std::to_string(i) + ".map");
        QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(list.model(), &QAbstractItemModel::dataChanged);
        list.Items().Assign("/maps", std::move(names));
        QCOMPARE(resets.count(), 1);
        {
            // Holds back the change signals until the block ends. Then a single dataChanged covers
            // rows 0 to 99999, instead of one signal for each of the 100000 entries.
            const TFileItems::UpdateScope update(list.Items());
            for (std::size_t i = 0; i < list.Items().Count(); ++i)
                list.Items().Decorate(i, "topo");
        }
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.front().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(changes.front().at(1).value<QModelIndex>().row(), 99999);
        QCOMPARE(list.model()->index(99999, 0).data().toString(),
                 QStringLiteral("sheet99999.map \\ topo"));
    }

    // The changes of a pass lay the rows out before they are painted: laid out while being
    // painted, the view found its scroll bars changed under the paint and painted it all again.
    void aPassIsPaintedOnce_data() {
        QTest::addColumn<QByteArray>("rscName");
        QTest::addColumn<bool>("wider");
        QTest::newRow("rows as wide as before") << QByteArray("t") << false;
        // Two hundred letters cannot fit in a view 200 pixels wide, so the horizontal scroll bar
        // has to appear during the pass.
        QTest::newRow("rows wider than the view") << QByteArray(200, 'w') << true;
    }
    void aPassIsPaintedOnce() {
        QFETCH(QByteArray, rscName);
        QFETCH(bool, wider);
        TFileListBox list;
        list.resize(200, 120);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        std::vector<std::string> names;
        for (int i = 0; i < 1000; ++i)
            names.push_back("sheet" + std::to_string(i) + ".map");
        list.Items().Assign("/maps", std::move(names));
        // Lets the paints caused by showing and filling the list finish before counting starts, or
        // they would be added to those of the pass.
        QVERIFY(SettleEvents());

        TPaintCount count;
        count.Watch(list.viewport());
        count.Watch(list.verticalScrollBar());
        count.Watch(list.horizontalScrollBar());
        {
            const TFileItems::UpdateScope update(list.Items());
            for (std::size_t i = 0; i < list.Items().Count(); ++i)
                list.Items().Decorate(i, rscName.toStdString());
        }
        QVERIFY(SettleEvents());
        // A second round gives a repaint that was asked for during the first one the chance to
        // show up in the count.
        QVERIFY(SettleEvents());

        QCOMPARE(count.paints[list.viewport()], 1);
        QCOMPARE(list.horizontalScrollBar()->isVisible(), wider);
        // When the horizontal bar appears, the vertical one gets shorter and may be painted for
        // that, so its paints are limited only where the width stays.
        if (!wider)
            QVERIFY(count.paints[list.verticalScrollBar()] <= 1);
        QCOMPARE(list.indexAt(QPoint(0, 0)).data().toString(),
                 QString::fromLatin1("sheet0.map \\ " + rscName));
    }

    void aDirectoryThatCannotBeReadLeavesTheListAsItWas() {
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        MakeMapFileNamed(path, "a.map", "topo");
        TFileListBox list;
        list.SetMask("*.map");
        list.SetDirectory(path);
        RunDecorationPass(list.Items());
        QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);

        const std::string missing = path + "/gone";
        try {
            list.SetDirectory(missing);
            QFAIL("a missing directory was listed");
        } catch (const EDirectoryError &error) {
            QCOMPARE(QString::fromStdString(error.what()),
                     QString::fromStdString("Cannot read directory \"" + missing +
                                            "\". No such file or directory"));
        }
        QCOMPARE(list.Directory(), path);
        QCOMPARE(Shown(list), QStringList({"a.map \\ topo"}));
        // Equal rows alone would not prove this: a reset followed by the same content would look
        // alike but lose the selection and the scroll position.
        QCOMPARE(resets.count(), 0);
    }

    void aDecoratedEntryKeepsTheCurrentItemAndTheSelection() {
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        for (const char *name : {"a.map", "b.map", "c.map"})
            MakeMapFileNamed(path, name, "topo");
        TFileListBox list;
        list.SetMask("*.map");
        list.SetMultiSelect(true);
        list.SetItemHeight(13);
        list.SetDirectory(path);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QModelIndex second = list.model()->index(1, 0);
        // A plain click selects row 1 alone; the click with Ctrl below adds row 2 and makes it
        // current. That takes the multiple selection switched on above.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(second).center());
        const QModelIndex third = list.model()->index(2, 0);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list.visualRect(third).center());
        QCOMPARE(list.selectionModel()->selectedRows().size(), 2);

        RunDecorationPass(list.Items());
        // A model reset would drop the current row and the selection. Both survive because
        // decorating only reports changed data, which also keeps the index held in second usable.
        QCOMPARE(list.currentIndex().row(), 2);
        QCOMPARE(list.selectionModel()->selectedRows().size(), 2);
        QCOMPARE(list.visualRect(second).height(), 13);
    }
};

MAPRSC_GUI_TEST_MAIN(TestFileListBox)
#include "tst_filelistbox.moc"
