// A rename pass over 10,000 files, killed with SIGKILL at a random moment, again and again:
// every file must hold exactly its old field or its new one, with every other byte as it was.
// The same for a rename being taken back.

#include "MapDirectory.h"
#include "RenameProcess.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kFileCount = 10'000;
constexpr std::size_t kFileSize = 512;
constexpr int kKilledRounds = 6;
// The most files a rename keeps in flight: a kill may find some of them written ahead of the
// entry in hand.
constexpr std::size_t kMostInFlight = 1024;

std::string FileName(std::size_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "m%05zu.map", index);
    return name;
}

} // namespace

class TestInterruptedRename : public QObject {
    Q_OBJECT

private slots:
    void everyFileHoldsItsOldOrItsNewField() {
        const QString pattern = FastTemporaryTemplate("maprsc-interrupted");
        QTemporaryDir temporary = pattern.isEmpty() ? QTemporaryDir() : QTemporaryDir(pattern);
        QVERIFY(temporary.isValid());
        const std::string directory = temporary.path().toStdString();

        // Listed in index order. Each old field is different, so a write that lands in the
        // wrong file shows.
        std::vector<std::string> expected(kFileCount);
        for (std::size_t i = 0; i < kFileCount; ++i) {
            const std::string path =
                MakeMapFileNamed(directory, FileName(i), "g_" + std::to_string(i), kFileSize);
            expected[i] = ReadWholeFile(path);
        }

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kill positions drawn with seed %u", seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> position(0, kFileCount - 1);

        int killedPartWay = 0;
        for (int round = 1; round <= kKilledRounds + 1; ++round) {
            const bool killed = round <= kKilledRounds;
            // Every name begins with the old name "g", so every file matches every round.
            const std::string newName = std::string("g").append(std::to_string(round));
            const std::size_t target = position(random);
            std::string said;
            {
                TRenameProcess process(directory, "g", newName);
                process.Go();
                if (killed) {
                    // The kill lands shortly after the pass has written a file chosen at
                    // random: somewhere in the files after it, possibly inside a call.
                    process.WaitForWriteTo(directory + "/" + FileName(target));
                    process.Kill();
                }
                said = process.Finish();
            }
            if (!killed)
                QCOMPARE(said, std::string("done"));

            const auto files = SnapshotFiles(directory);
            QCOMPARE(files.size(), kFileCount);
            std::size_t renamed = 0;
            std::size_t firstOld = kFileCount;
            for (std::size_t i = 0; i < kFileCount; ++i) {
                const std::string &now = files.at(FileName(i));
                const TFileState state = StateOf(now, expected[i], newName);
                QVERIFY2(state != TFileState::Damaged, FileName(i).c_str());
                if (state == TFileState::New) {
                    // The pass goes in list order: the renamed files are the first ones, and
                    // those of the files in flight after them.
                    QVERIFY2(i < firstOld + kMostInFlight, FileName(i).c_str());
                    ++renamed;
                    expected[i] = now;
                } else {
                    firstOld = std::min(firstOld, i);
                }
            }
            qInfo("round %d: killed after %s, %zu of %zu files renamed", round,
                  killed ? FileName(target).c_str() : "none", renamed, kFileCount);
            if (!killed)
                QCOMPARE(renamed, kFileCount);
            else if (renamed > 0 && renamed < kFileCount)
                ++killedPartWay;
        }
        if (killedPartWay == 0)
            qWarning("no kill landed part-way through a pass this time");
    }

    // Each round renames every file, then takes it back and is killed part-way through: each
    // file then holds what the rename left or what it held before, the restored ones first.
    void anUndoKilledLeavesEachFileRenamedOrAsItWas() {
        const QString pattern = FastTemporaryTemplate("maprsc-interrupted-undo");
        QTemporaryDir temporary = pattern.isEmpty() ? QTemporaryDir() : QTemporaryDir(pattern);
        QVERIFY(temporary.isValid());
        const std::string directory = temporary.path().toStdString();
        std::vector<std::string> before(kFileCount);
        for (std::size_t i = 0; i < kFileCount; ++i)
            before[i] = ReadWholeFile(
                MakeMapFileNamed(directory, FileName(i), "g_" + std::to_string(i), kFileSize));

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kill positions drawn with seed %u", seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> position(0, kFileCount - 1);
        int killedPartWay = 0;
        for (int round = 1; round <= kKilledRounds; ++round) {
            // A name shorter than every old one, so the rest of each old field stays.
            const std::string newName = "g" + std::to_string(round);
            const std::size_t target = position(random);
            {
                TRenameProcess process(directory, "g", newName, TRenameProcess::TPass::Undo);
                process.Go();
                process.WaitForWriteTo(directory + "/" + FileName(target));
                process.Kill();
                process.Finish();
            }
            const auto files = SnapshotFiles(directory);
            QCOMPARE(files.size(), kFileCount);
            std::size_t restored = 0;
            for (std::size_t i = 0; i < kFileCount; ++i) {
                const std::string &now = files.at(FileName(i));
                if (now == before[i]) {
                    QVERIFY2(restored == i, FileName(i).c_str());
                    ++restored;
                    continue;
                }
                QVERIFY2(StateOf(now, before[i], newName) == TFileState::New, FileName(i).c_str());
                before[i] = now;
            }
            qInfo("round %d: killed after %s, %zu of %zu files restored", round,
                  FileName(target).c_str(), restored, kFileCount);
            if (restored > 0 && restored < kFileCount)
                ++killedPartWay;
        }
        if (killedPartWay == 0)
            qWarning("no kill landed part-way through an undo this time");
    }
};

QTEST_GUILESS_MAIN(TestInterruptedRename)
#include "tst_interruptedrename.moc"
