#include "platform/Errors.h"
#include "platform/Search.h"
#include "ChildProcess.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kMapMasks = "*.map;*.sit";

QByteArray Bytes(const std::string &text) { return QByteArray::fromStdString(text); }

QByteArrayList Listed(const std::string &directory, const std::string &masks = kMapMasks)
{
    QByteArrayList listed;
    for (const std::string &name : FindFiles(directory, masks))
        listed << Bytes(name);
    return listed;
}

void Touch(const std::string &directory, const QByteArray &name)
{
    WriteWholeFile(directory + "/" + name.toStdString(), "");
}

// Removes a file whose name QTemporaryDir can't spell, so that the directory can go.
class TRemovedAtEnd {
public:
    explicit TRemovedAtEnd(std::string path)
        : path_(std::move(path))
    {
    }
    ~TRemovedAtEnd() { unlink(path_.c_str()); }
    TRemovedAtEnd(const TRemovedAtEnd &) = delete;
    TRemovedAtEnd &operator=(const TRemovedAtEnd &) = delete;

private:
    std::string path_;
};

} // namespace

class TestSearch : public QObject {
    Q_OBJECT

private slots:
    void matchesMask_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<bool>("matches");

        QTest::newRow("suffix") << QByteArray("a.map") << QByteArray("*.map") << true;
        QTest::newRow("name in capitals") << QByteArray("A.MAP") << QByteArray("*.map") << true;
        QTest::newRow("mask in capitals") << QByteArray("a.map") << QByteArray("*.MAP") << true;
        QTest::newRow("mixed case") << QByteArray("Bb.SiT") << QByteArray("b*.sIt") << true;
        QTest::newRow("longer extension") << QByteArray("x.mapx") << QByteArray("*.map") << false;
        QTest::newRow("shorter extension") << QByteArray("x.ma") << QByteArray("*.map") << false;
        QTest::newRow("other extension") << QByteArray("notes.txt") << QByteArray("*.map") << false;
        QTest::newRow("dots inside") << QByteArray("a.b.map") << QByteArray("*.map") << true;
        QTest::newRow("star matches nothing") << QByteArray(".map") << QByteArray("*.map") << true;
        QTest::newRow("question is one byte") << QByteArray("ab.map") << QByteArray("?b.map") << true;
        QTest::newRow("question is not none") << QByteArray("b.map") << QByteArray("?b.map") << false;
        QTest::newRow("question is not two") << QByteArray("aab.map") << QByteArray("?b.map") << false;
        QTest::newRow("question takes an 8-bit byte") << QByteArray("\xFF.map") << QByteArray("?.map") << true;
        QTest::newRow("star backtracks") << QByteArray("abxabd.map") << QByteArray("a*d.map") << true;
        QTest::newRow("star backtracks and fails") << QByteArray("abxabe.map") << QByteArray("a*d.map") << false;
        QTest::newRow("two stars") << QByteArray("a.map.sit") << QByteArray("*.map*") << true;
        QTest::newRow("stars and questions") << QByteArray("m1-01.sit") << QByteArray("m?-*.s?t") << true;
        QTest::newRow("star alone") << QByteArray("anything") << QByteArray("*") << true;
        QTest::newRow("trailing stars") << QByteArray("a") << QByteArray("a***") << true;
        QTest::newRow("literal") << QByteArray("a.map") << QByteArray("A.MAP") << true;
        QTest::newRow("literal differs") << QByteArray("a.map") << QByteArray("b.map") << false;
        QTest::newRow("empty mask") << QByteArray("a.map") << QByteArray("") << false;
    }

    void matchesMask()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, mask);
        QFETCH(bool, matches);
        QCOMPARE(MatchesMask(name.toStdString(), mask.toStdString()), matches);
    }

    // Each row: the files in a directory, the mask text, and what FindFiles gives.
    void listing_data()
    {
        QTest::addColumn<QByteArrayList>("files");
        QTest::addColumn<QByteArray>("masks");
        QTest::addColumn<QByteArrayList>("listed");

        const QByteArray mapMasks = QByteArray::fromStdString(kMapMasks);
        QTest::newRow("sorted without regard to case")
            << QByteArrayList{"b.sit", "A.map", "c.MAP"} << mapMasks
            << QByteArrayList{"A.map", "b.sit", "c.MAP"};
        QTest::newRow("case ties broken by bytes")
            << QByteArrayList{"a.map", "B.map", "A.map", "b.MAP", "b.map"} << mapMasks
            << QByteArrayList{"A.map", "a.map", "B.map", "b.MAP", "b.map"};
        QTest::newRow("Cyrillic without regard to case")
            << QByteArrayList{"б.map", "А.map", "Б.map", "а.map"} << mapMasks
            << QByteArrayList{"А.map", "а.map", "Б.map", "б.map"};
        // Folding moves these capitals to another lead byte, so byte order alone gets them wrong.
        QTest::newRow("Cyrillic capitals across lead bytes")
            << QByteArrayList{"р.map", "Я.map", "П.map", "ё.map", "Ё.map"} << mapMasks
            << QByteArrayList{"П.map", "р.map", "Я.map", "Ё.map", "ё.map"};
        // The sort settles most comparisons on the first eight bytes; these tie there.
        QTest::newRow("long names that differ after eight bytes")
            << QByteArrayList{"abcdefghZ.map", "ABCDEFGHa.map", "abcdefgh.map"} << mapMasks
            << QByteArrayList{"abcdefgh.map", "ABCDEFGHa.map", "abcdefghZ.map"};
        QTest::newRow("a Cyrillic letter across the eighth byte")
            << QByteArrayList{"abcdefgЯ.map", "abcdefgр.map", "abcdefgП.map"} << mapMasks
            << QByteArrayList{"abcdefgП.map", "abcdefgр.map", "abcdefgЯ.map"};
        QTest::newRow("empty directory") << QByteArrayList{} << mapMasks << QByteArrayList{};
        QTest::newRow("no map files")
            << QByteArrayList{"notes.txt", "x.mapx", "map", "sit"} << mapMasks << QByteArrayList{};
        QTest::newRow("one mask") << QByteArrayList{"a.map", "b.sit", "D.SIT"} << QByteArray("*.sit")
                                  << QByteArrayList{"b.sit", "D.SIT"};
        QTest::newRow("empty pieces of the mask text")
            << QByteArrayList{"a.map", "c.txt"} << QByteArray(";*.txt;;") << QByteArrayList{"c.txt"};
        QTest::newRow("a file that two masks select is listed once")
            << QByteArrayList{"a.map", "b.map", "a.sit"} << QByteArray("a*;*.map")
            << QByteArrayList{"a.map", "a.sit", "b.map"};
        QTest::newRow("empty mask text") << QByteArrayList{"a.map"} << QByteArray("")
                                         << QByteArrayList{};
    }

    void listing()
    {
        QFETCH(QByteArrayList, files);
        QFETCH(QByteArray, masks);
        QFETCH(QByteArrayList, listed);

        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        for (const QByteArray &name : files)
            Touch(path, name);
        QCOMPARE(Listed(path, masks.toStdString()), listed);
    }

    void listsOnlyRegularFilesAndLinksToThem()
    {
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        Touch(path, "a.map");
        QCOMPARE(mkdir((path + "/x.map").c_str(), 0755), 0);
        Touch(path, ".h.map");
        QCOMPARE(mkfifo((path + "/p.map").c_str(), 0644), 0);
        QCOMPARE(symlink("missing.map", (path + "/l.map").c_str()), 0);
        QCOMPARE(symlink("a.map", (path + "/link.map").c_str()), 0);
        QCOMPARE(symlink("x.map", (path + "/dirlink.sit").c_str()), 0);
        QCOMPARE(symlink("p.map", (path + "/fifolink.sit").c_str()), 0);
        Touch(path, "notes.txt");
        Touch(path, "x.mapx");

        QCOMPARE(Listed(path), (QByteArrayList{"a.map", "link.map"}));
    }

    void keepsTheRawBytesOfNames()
    {
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        const std::string notUtf8 = "\xC0\xFF\x80.map";
        const std::string withSeparator = "a \\ b.sit";
        WriteWholeFile(path + "/" + notUtf8, "");
        const TRemovedAtEnd removed(path + "/" + notUtf8);
        WriteWholeFile(path + "/" + withSeparator, "");

        const std::vector<std::string> names = FindFiles(path, kMapMasks);
        QVERIFY(names == (std::vector<std::string>{withSeparator, notUtf8}));
    }

    void unreadableDirectoryRaises_data()
    {
        QTest::addColumn<QString>("inside");
        QTest::addColumn<bool>("unprivileged");
        QTest::addColumn<int>("error");

        QTest::newRow("missing") << "missing" << false << ENOENT;
        QTest::newRow("a file") << "file.map" << false << ENOTDIR;
        QTest::newRow("no permission") << "locked" << true << EACCES;
    }

    void unreadableDirectoryRaises()
    {
        QFETCH(QString, inside);
        QFETCH(bool, unprivileged);
        QFETCH(int, error);

        QTemporaryDir dir;
        const std::string base = dir.path().toStdString();
        QCOMPARE(chmod(base.c_str(), 0755), 0);
        Touch(base, "file.map");
        QCOMPARE(mkdir((base + "/locked").c_str(), 0), 0);
        Touch(base + "/locked", "a.map");
        const std::string path = base + "/" + inside.toStdString();

        std::string message;
        if (unprivileged) {
            if (!CanDropPrivileges())
                QSKIP("permission bits don't bind the owner of the files unless it can drop privileges");
            message = MessageAsUnprivileged([&] { FindFiles(path, kMapMasks); });
        } else {
            try {
                FindFiles(path, kMapMasks);
            } catch (const EDirectoryError &failure) {
                message = failure.what();
            }
        }
        QCOMPARE(Bytes(message),
                 Bytes("Cannot read directory \"" + path + "\". " + std::strerror(error)));
    }
};

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
