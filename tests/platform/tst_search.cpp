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
#include <random>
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
        QTest::newRow("Latin letters beyond ASCII without regard to case")
            << QByteArrayList{"Äb.map", "äa.map"} << mapMasks << QByteArrayList{"äa.map", "Äb.map"};
        QTest::newRow("Greek without regard to case")
            << QByteArrayList{"Αb.map", "αa.map"} << mapMasks << QByteArrayList{"αa.map", "Αb.map"};
        QTest::newRow("Ukrainian without regard to case")
            << QByteArrayList{"Ґb.map", "ґa.map"} << mapMasks << QByteArrayList{"ґa.map", "Ґb.map"};
        // Ǆ, ǅ and ǆ are one letter in three cases; 𐐀 and 𐐨 are four bytes long.
        QTest::newRow("cases of one letter sort together, bytes break the tie")
            << QByteArrayList{"ω1.map", "Ǆ2.map", "ґ1.map", "𐐀2.map", "ä1.map", "Ω1.map", "Ä2.map",
                              "ǆ1.map", "Ґ2.map", "𐐀1.map", "ǅ1.map", "Ä1.map", "Ω2.map", "Ґ1.map",
                              "𐐨1.map"}
            << mapMasks
            << QByteArrayList{"Ä1.map", "ä1.map", "Ä2.map", "ǅ1.map", "ǆ1.map", "Ǆ2.map", "Ω1.map",
                              "ω1.map", "Ω2.map", "Ґ1.map", "ґ1.map", "Ґ2.map", "𐐀1.map", "𐐨1.map",
                              "𐐀2.map"};
        // KELVIN SIGN folds to "k", three bytes to one; OHM SIGN to ω, three to two.
        QTest::newRow("folds that shorten a letter")
            << QByteArrayList{"l.map", "\u212A2.map", "K3.map", "k1.map", "j.map", "\u2126.map",
                              "ωa.map"}
            << mapMasks
            << QByteArrayList{"j.map", "k1.map", "\u212A2.map", "K3.map", "l.map", "\u2126.map",
                              "ωa.map"};
        QTest::newRow("a fold to another length ties, bytes break it")
            << QByteArrayList{"\u212A.map", "k.map", "K.map"} << mapMasks
            << QByteArrayList{"K.map", "k.map", "\u212A.map"};
        // ẞ folds to ß, not to "ss" (a full folding) and not to itself.
        QTest::newRow("capital sharp s")
            << QByteArrayList{"ä.map", "ß3.map", "t.map", "ẞ2.map", "ß1.map", "st.map"} << mapMasks
            << QByteArrayList{"st.map", "t.map", "ß1.map", "ẞ2.map", "ß3.map", "ä.map"};
        // İ has only Turkic and full foldings, so it stays as it is: after every i and j.
        QTest::newRow("capital I with dot is not folded")
            << QByteArrayList{"j.map", "İb.map", "ic.map", "Ia.map"} << mapMasks
            << QByteArrayList{"Ia.map", "ic.map", "j.map", "İb.map"};
        QTest::newRow("final sigma sorts with sigma")
            << QByteArrayList{"σc.map", "Σa.map", "ςb.map", "τ.map"} << mapMasks
            << QByteArrayList{"Σa.map", "ςb.map", "σc.map", "τ.map"};
        QTest::newRow("a shortening fold across the eighth byte")
            << QByteArrayList{"abcdefgKc.map", "abcdefg\u212Ab.map", "abcdefgka.map"} << mapMasks
            << QByteArrayList{"abcdefgka.map", "abcdefg\u212Ab.map", "abcdefgKc.map"};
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

    // Each row: two names, the first of which sorts before the second.
    void fileNameLess_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("case tie, bytes decide") << QByteArray("K") << QByteArray("k");
        QTest::newRow("a shortening fold ties with its letter")
            << QByteArray("k") << QByteArray("\u212A");
        QTest::newRow("a shorter name that folds alike")
            << QByteArray("\u212A") << QByteArray("ka");
        QTest::newRow("a shared byte ends inside a letter")
            << QByteArray("xyzäa") << QByteArray("xyzÄb");
        QTest::newRow("four-byte letters") << QByteArray("𐐨a") << QByteArray("𐐀b");
        // Bytes that are not UTF-8 stay as they are; what follows them still folds.
        QTest::newRow("a lone lead byte at the end")
            << QByteArray("\xD0") << QByteArray("\xD0\x90");
        QTest::newRow("a lone lead byte, then a letter")
            << QByteArray("\xD0" "a") << QByteArray("\xD0" "B");
        QTest::newRow("a lone lead byte before a capital")
            << QByteArray("\xD0" "A") << QByteArray("\xD0\x90");
        QTest::newRow("a three-byte sequence cut short at the end")
            << QByteArray("\u212A") << QByteArray("\xE2\x84");
        QTest::newRow("a three-byte sequence cut short by a letter")
            << QByteArray("\u212A") << QByteArray("\xE2\x84" "X");
        QTest::newRow("cut short by a letter, each")
            << QByteArray("\xE2\x84" "a") << QByteArray("\xE2\x84" "B");
        QTest::newRow("0xFF") << QByteArray("z") << QByteArray("\xFF");
        QTest::newRow("0xFF, then letters") << QByteArray("\xFF" "a") << QByteArray("\xFF" "B");
        QTest::newRow("an overlong A is not a letter") << QByteArray("b") << QByteArray("\xC1\x81");
        QTest::newRow("a code point beyond U+10FFFF is bytes")
            << QByteArray("\xF4\x8F\xBF\xBF") << QByteArray("\xF4\x90\x80\x80");
    }

    void fileNameLess()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // Each name alone in a block of its own size, so that a read past its end shows up
        // under AddressSanitizer.
        const auto a = std::make_unique<char[]>(static_cast<std::size_t>(before.size()));
        const auto b = std::make_unique<char[]>(static_cast<std::size_t>(after.size()));
        std::memcpy(a.get(), before.constData(), static_cast<std::size_t>(before.size()));
        std::memcpy(b.get(), after.constData(), static_cast<std::size_t>(after.size()));
        const std::string_view x(a.get(), static_cast<std::size_t>(before.size()));
        const std::string_view y(b.get(), static_cast<std::size_t>(after.size()));
        QVERIFY(FileNameLess(x, y));
        QVERIFY(!FileNameLess(y, x));
        QVERIFY(!FileNameLess(x, x));
    }

    // A directory of names of many scripts and cases, some not UTF-8, some folding to another
    // length, some alike in their first eight bytes or beginning others: FindFiles gives one
    // order, the one that std::sort by FileNameLess gives from any start, and FileNameLess
    // orders every pair of it the same way. For names that are UTF-8 the order is that of
    // Qt's case folding.
    void sortIsOneStrictOrder()
    {
        const std::vector<std::string> stems = {
            "a", "A", "ä", "Ä", "ß", "ẞ", "ss", "st", "k", "K", "\u212A", "\u212Aa", "ka", "i",
            "I", "İ", "ı", "σ", "Σ", "ς", "Ω", "ω", "\u2126", "ґ", "Ґ", "ё", "Ё", "я", "Я", "ǅ", "Ǆ",
            "ǆ", "𐐀", "𐐨", "k.map", "\u212A.map", "abcdefgh", "ABCDEFGHI", "abcdefg\u212A",
            "abcdefgÄ", "abcdefgä", "abcdefgÄb", "\xD0", "\xD0" "A", "\xD0\x90", "\xE2\x84",
            "\xE2\x84" "K", "\xFF", "\xFF" "a", "\xC1\x81", "\xED\xA0\x80",
            "\xF4\x90\x80\x80", "\x80", "abcdefg\xD0"};
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        std::vector<std::string> names;
        std::deque<TRemovedAtEnd> removed;
        for (const std::string &stem : stems) {
            names.push_back(stem + ".map");
            WriteWholeFile(path + "/" + names.back(), "");
            removed.emplace_back(path + "/" + names.back());
        }

        const std::vector<std::string> listed = FindFiles(path, kMapMasks);
        QCOMPARE(listed.size(), names.size());
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::vector<std::string> sorted = names;
            std::shuffle(sorted.begin(), sorted.end(), std::mt19937(seed));
            std::sort(sorted.begin(), sorted.end(), [](const std::string &a, const std::string &b) {
                return FileNameLess(a, b);
            });
            QVERIFY(sorted == listed);
        }
        for (std::size_t i = 0; i < listed.size(); ++i) {
            QVERIFY2(!FileNameLess(listed[i], listed[i]), listed[i].c_str());
            for (std::size_t j = i + 1; j < listed.size(); ++j) {
                const QByteArray pair = Bytes(listed[i] + " / " + listed[j]);
                QVERIFY2(FileNameLess(listed[i], listed[j]), pair.constData());
                QVERIFY2(!FileNameLess(listed[j], listed[i]), pair.constData());
            }
        }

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
