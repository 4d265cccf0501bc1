// The passes on a slow file share, through the latency mount: files prove slow, are read
// (and checked, for a rename) several at once at the server, and the entries still change
// in index order.

#include "mapfile/RscField.h"
#include "maplist/PassMonitor.h"
#include "maplist/Passes.h"
#include "platform/Search.h"

#include "LatencyMount.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kFiles = 64;

// Starting at 100 keeps the number at three digits, s100.map to s163.map, so name order is number
// order and entry i is file i, which the checks by index rely on.
std::string FileName(int i) { return "s" + std::to_string(100 + i) + ".map"; }

// Looks before every file and notes whether exactly the entries before it are done.
class TOrderWatch final : public TPassMonitor {
public:
    TOrderWatch(const TFileItems &items, bool rename)
        : TPassMonitor(std::chrono::milliseconds(0), std::chrono::milliseconds(0), 1)
        , items_(items)
        , rename_(rename) {}
    bool inOrder = true;
    std::size_t turns = 0;

protected:
    // Entry() is the entry about to be done, so the first turn must find 0 and the next 1. Once
    // inOrder is false it stays false, and the && then skips the increment too, so turns is a full
    // count only while inOrder holds.
    bool Turn() override
    {
        inOrder = inOrder && Entry() == turns++;
        for (std::size_t i = 0; i < items_.Count(); ++i) {
            // When the rename runs, the entries are already decorated, so only the new name tells
            // a done entry from a waiting one. At entry 3, entries 0 to 2 must be done and 3 to 63
            // not.
            const bool done = rename_ ? items_.RscName(i) == "new" : items_.IsDecorated(i);
            inOrder = inOrder && done == (i < Entry());
        }
        return true;
    }

private:
    const TFileItems &items_;
    bool rename_;
};

} // namespace

class TestSharedPasses : public QObject {
    Q_OBJECT

private slots:
    void passesOverlapAtTheServerAndKeepTheirOrder()
    {
        const std::string directory = "passes";
        mkdir(Backing(directory).c_str(), 0755);
        for (int i = 0; i < kFiles; ++i)
            MakeMapFileNamed(Backing(directory), FileName(i), "old" + std::to_string(i));
        TFileItems items;
        items.Assign(Mounted(directory), FindFiles(Mounted(directory), "*.map"));
        QCOMPARE(items.Count(), std::size_t(kFiles));

        // Decoration goes first because the rename matches the names it puts in the entries:
        // "old5" starts with "old" and becomes "new" as a whole.
        for (const bool rename : {false, true}) {
            ResetMountStats();
            TOrderWatch watch(items, rename);
            if (rename)
                RunRenamePass(items, "old", "new", &watch);
            else
                RunDecorationPass(items, &watch);
            const TMountStats stats = ReadMountStats();
            QVERIFY2(stats.at("max_in_flight") > 1,
                     qPrintable(QString::number(stats.at("max_in_flight"))));
            QVERIFY(watch.inOrder);
            QCOMPARE(watch.turns, std::size_t(kFiles));
            QVERIFY(watch.Finished());
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = rename ? "new" : "old" + std::to_string(i);
                QCOMPARE(QByteArray::fromStdString(items.RscName(std::size_t(i))),
                         QByteArray::fromStdString(name));
                QCOMPARE(QByteArray::fromStdString(ReadRscName(Backing(directory + "/" + FileName(i)))),
                         QByteArray::fromStdString(name));
            }
        }
    }
};

int main(int argc, char **argv)
{
    // Without the mount the program ends with 77 before any test runs, so the run doesn't look
    // like a pass.
    if (SkipWithoutLatencyMount())
        return 77;
    QCoreApplication app(argc, argv);
    TestSharedPasses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedpasses.moc"
