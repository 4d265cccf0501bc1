/*
 * Checks how a list of file names joins paths, builds the text of its entries and reports changes
 * to a listener. The path test works on plain strings; the others start from the same three
 * entries, and a recorder keeps the reports in order as text. A change outside an update scope is
 * reported at once, while changes inside one are gathered into a single row range that goes out
 * when the outermost scope ends.
 */
#include "platform/FileItems.h"
#include "ItemsRecorder.h"

#include <QTest>

#include <stdexcept>

namespace {

// The second name holds the entry separator itself, so a file name found by splitting the shown
// text would come out wrong.
TFileItems ThreeItems()
{
    TFileItems items;
    items.Assign("/maps", {"a.map", "b \\ c.map", "d.sit"});
    return items;
}

} // namespace

class TestFileItems : public QObject {
    Q_OBJECT

private slots:
    void joinPath_data()
    {
        QTest::addColumn<QByteArray>("directory");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("path");

        QTest::newRow("directory") << QByteArray("/home/maps") << QByteArray("a.map")
                                   << QByteArray("/home/maps/a.map");
        // The slash is added even after a directory that ends in one.
        QTest::newRow("root") << QByteArray("/") << QByteArray("a.map") << QByteArray("//a.map");
        QTest::newRow("name kept as it is") << QByteArray("/m") << QByteArray(" a \\ b.map ")
                                            << QByteArray("/m/ a \\ b.map ");
    }

    void joinPath()
    {
        QFETCH(QByteArray, directory);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, path);

        // The buffer held a longer path before, as it does when a pass reuses it.
        std::string out = "/a/much/longer/path/than/any/of/the/rows/above.map";
        JoinPath(out, directory.toStdString(), name.toStdString());
        QCOMPARE(QByteArray::fromStdString(out), path);
    }

    void decorateChangesOneEntryInPlace()
    {
        TFileItems items = ThreeItems();
        items.Decorate(1, "rsc");
        // An empty name still adds the separator and makes the entry count as decorated.
        items.Decorate(2, "");

        QCOMPARE(QByteArray::fromStdString(items.Strings(0)), QByteArray("a.map"));
        QCOMPARE(QByteArray::fromStdString(items.Strings(1)), QByteArray("b \\ c.map \\ rsc"));
        QCOMPARE(QByteArray::fromStdString(items.Strings(2)), QByteArray("d.sit \\ "));
        QCOMPARE(QByteArray::fromStdString(items.FileName(1)), QByteArray("b \\ c.map"));
        QVERIFY(!items.IsDecorated(0));
        QVERIFY(items.IsDecorated(2));

        items.Decorate(1, "other");
        QCOMPARE(QByteArray::fromStdString(items.Strings(1)), QByteArray("b \\ c.map \\ other"));
    }

    void listenerIsToldOfEveryChange()
    {
        TFileItems items = ThreeItems();
        TItemsRecorder recorder;
        items.SetListener(&recorder);

        items.Decorate(2, "x");
        {
            const TFileItems::UpdateScope outer(items);
            items.Decorate(1, "x");
            {
                const TFileItems::UpdateScope inner(items);
                items.Decorate(2, "y");
            }
            // The inner scope's end has reported nothing. Rows 1, 2 and 0 have now changed, so the
            // outer end sends one range from lowest to highest, 0-2.
            items.Decorate(0, "x");
            QCOMPARE(recorder.calls, QStringList{"changed 2-2"});
        }
        {
            // A scope in which nothing changed ends without a report.
            const TFileItems::UpdateScope unchanged(items);
        }
        items.Assign("/other", {"e.map"});

        QCOMPARE(recorder.calls, (QStringList{"changed 2-2", "changed 0-2", "reset"}));
    }

    void changesAreReportedWhenAScopeEndsByException()
    {
        TFileItems items = ThreeItems();
        TItemsRecorder recorder;
        items.SetListener(&recorder);

        try {
            const TFileItems::UpdateScope update(items);
            items.Decorate(1, "x");
            throw std::runtime_error("stops here");
        } catch (const std::runtime_error &) {
        }
        // Unwinding has ended the scope and sent 1-1 by now. This change must go out by itself at
        // once, which shows that no scope is still counted as open.
        items.Decorate(0, "x");

        QCOMPARE(recorder.calls, (QStringList{"changed 1-1", "changed 0-0"}));
    }

    // A refill drops what an open scope had gathered: those rows are gone.
    void refillInsideAScopeForgetsEarlierChanges()
    {
        TFileItems items = ThreeItems();
        TItemsRecorder recorder;
        items.SetListener(&recorder);
        {
            const TFileItems::UpdateScope update(items);
            items.Decorate(2, "x");
            // The new list has one row, so a kept row 2 would make the closing report name rows
            // that no longer exist. Only the change after the refill is left for it, as 0-0.
            items.Assign("/other", {"e.map"});
            items.Decorate(0, "x");
        }
        QCOMPARE(recorder.calls, (QStringList{"reset", "changed 0-0"}));
    }
};

QTEST_GUILESS_MAIN(TestFileItems)
#include "tst_fileitems.moc"
