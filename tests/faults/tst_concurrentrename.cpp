// Two rename passes with different names, in two processes, over the same directory at the
// same moment. Each file is open to one process at a time, and neither overwrites a name that
// it did not list, so whichever way the two interleave, every file must end with one of the
// two whole fields (or its own, when both passes stopped before it), and a pass that meets a
// file the other holds or has renamed must say so.

#include "MapDirectory.h"
#include "RenameProcess.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kFileCount = 2'000;
constexpr int kRounds = 4;

std::string FileName(std::size_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "m%05zu.sit", index);
    return name;
}

// A pass either went through, or stopped at a file that the other process had open or had
// renamed already.
bool IsYieldingStop(const std::string &said, const std::string &directory) {
    const std::string prefix = "failed: ";
    if (said.rfind(prefix, 0) != 0)
        return false;
    const std::string message = said.substr(prefix.size());
    for (std::size_t i = 0; i < kFileCount; ++i) {
        const std::string path = directory + "/" + FileName(i);
        if (message == OpenFailure(path, EBUSY) ||
            message.rfind("The file \"" + path + "\" now holds the Rsc name \"", 0) == 0)
            return true;
    }
    return false;
}

} // namespace

class TestConcurrentRename : public QObject {
    Q_OBJECT

private slots:
    void noFileMixesTheTwoNames() {
        const QString pattern = FastTemporaryTemplate("maprsc-concurrent");
        QTemporaryDir temporary = pattern.isEmpty() ? QTemporaryDir() : QTemporaryDir(pattern);
        QVERIFY(temporary.isValid());
        const std::string directory = temporary.path().toStdString();

        std::vector<std::string> before(kFileCount);
        for (std::size_t i = 0; i < kFileCount; ++i)
            before[i] = ReadWholeFile(
                MakeMapFileNamed(directory, FileName(i), "start_" + std::to_string(i), 600));

        for (int round = 1; round <= kRounds; ++round) {
            // Names of different lengths, so a mix of the two would show in the bytes.
            const std::string first = "first" + std::to_string(round);
            const std::string second = "the_second_" + std::to_string(round);
            std::string saidFirst, saidSecond;
            {
                // Both list and decorate first, one after the other, then rename at once.
                // The empty old name matches every decorated entry.
                TRenameProcess one(directory, "", first);
                TRenameProcess two(directory, "", second);
                one.Go();
                two.Go();
                saidFirst = one.Finish();
                saidSecond = two.Finish();
            }
            QVERIFY2(saidFirst == "done" || IsYieldingStop(saidFirst, directory), saidFirst.c_str());
            QVERIFY2(saidSecond == "done" || IsYieldingStop(saidSecond, directory), saidSecond.c_str());

            const auto files = SnapshotFiles(directory);
            QCOMPARE(files.size(), kFileCount);
            std::size_t byFirst = 0, bySecond = 0;
            for (std::size_t i = 0; i < kFileCount; ++i) {
                const std::string &now = files.at(FileName(i));
                // Never both: the later pass finds a name that it did not list and stops.
                if (now == WithStoredName(before[i], first))
                    ++byFirst;
                else if (now == WithStoredName(before[i], second))
                    ++bySecond;
                else
                    QVERIFY2(now == before[i], FileName(i).c_str());
                before[i] = now;
            }
            qInfo("round %d: first %s, second %s; %zu files hold the first name, %zu the second",
                  round, saidFirst.c_str(), saidSecond.c_str(), byFirst, bySecond);
        }
    }
};

QTEST_GUILESS_MAIN(TestConcurrentRename)
#include "tst_concurrentrename.moc"
