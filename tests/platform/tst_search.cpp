// The POSIX search where only POSIX shows it: names told apart by case or not UTF-8, links,
// FIFOs and hidden names, and the exact reasons a directory can't be read.

#include "platform/Errors.h"
#include "platform/Search.h"
#include "ChildProcess.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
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
    // A directory of names of many scripts and cases, some not UTF-8, some folding to another
    // length, some alike in their first eight bytes or beginning others, some told apart by
    // case alone (which only a file system that keeps case apart can hold): FindFiles gives
    // them in the order of SortFileNames, each once. For names that are UTF-8 the order is
    // that of Qt's case folding.
    void listsInTheOneOrderOfNames()
    {
        const std::vector<std::string> stems = {
            "a", "A", "ä", "Ä", "ß", "ẞ", "ss", "st", "k", "K", "\u212A", "\u212Aa", "ka", "i",
            "I", "İ", "ı", "σ", "Σ", "ς", "Ω", "ω", "\u2126", "ґ", "Ґ", "ё", "Ё", "я", "Я", "ǅ", "Ǆ",
            "ǆ", "𐐀", "𐐨", "k.map", "\u212A.map", "abcdefgh", "ABCDEFGHI", "abcdefg\u212A",
            "abcdefgÄ", "abcdefgä", "abcdefgÄb", "\xD0", "\xD0" "A", "\xD0\x90", "\xE2\x84",
            "\xE2\x84" "K", "\xFF", "\xFF" "a", "\xC1\x81", "\xED\xA0\x80",
            "\xF4\x90\x80\x80", "\x80", "abcdefg\xD0", "b.MAP", "B.map", "Ǆ2", "ǆ1"};
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        std::vector<std::string> names;
        std::deque<TRemovedAtEnd> removed;
        for (const std::string &stem : stems) {
            names.push_back(stem + ".map");
            WriteWholeFile(path + "/" + names.back(), "");
            removed.emplace_back(path + "/" + names.back());
        }
        // Found by both masks: still listed once.
        WriteWholeFile(path + "/a.sit", "");

        const std::vector<std::string> listed = FindFiles(path, "*.map;*.sit;a*");
        std::vector<std::string> sorted = names;
        sorted.push_back("a.sit");
        SortFileNames(sorted);
        QVERIFY(listed == sorted);

        std::vector<std::pair<QByteArray, QByteArray>> utf8; // folded by Qt, and the name
        for (const std::string &name : listed) {
            const QString text = QString::fromUtf8(Bytes(name));
            if (text.toUtf8() == Bytes(name))
                utf8.emplace_back(text.toCaseFolded().toUtf8(), Bytes(name));
        }
        QVERIFY(utf8.size() > stems.size() / 2);
        for (std::size_t i = 1; i < utf8.size(); ++i)
            QVERIFY2(utf8[i - 1] < utf8[i],
                     (utf8[i - 1].second + " / " + utf8[i].second).constData());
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
        // Filled first and locked afterwards: only root may write into a directory of mode 0.
        const std::string locked = base + "/locked";
        QCOMPARE(mkdir(locked.c_str(), 0700), 0);
        Touch(locked, "a.map");
        QCOMPARE(chmod(locked.c_str(), 0), 0);
        // Unlocked again however the test ends, so that the temporary directory can go.
        const std::unique_ptr<const std::string, void (*)(const std::string *)> unlock(
            &locked, [](const std::string *at) { chmod(at->c_str(), 0700); });
        const std::string path = base + "/" + inside.toStdString();

        std::string message;
        // Permission bits bind an ordinary user as they are; root is exempt from them, so it
        // lists as nobody.
        if (unprivileged && geteuid() != 0 && access(locked.c_str(), R_OK) == 0)
            QSKIP("this user may read a directory of mode 0");
        if (unprivileged && geteuid() == 0) {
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
