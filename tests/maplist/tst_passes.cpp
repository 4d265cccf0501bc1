// The passes where only POSIX shows it: the root "/" joined as "//", file names that are no
// UTF-8 or hold the entry separator, and the writes themselves, counted at the system calls.

#include "mapfile/RscField.h"
#include "maplist/Passes.h"
#include "platform/Errors.h"
#include "platform/Search.h"
#include "platform/posix/SysCalls.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

const std::string kMapMasks = "*.map;*.sit";

QByteArray Bytes(const std::string &text) { return QByteArray::fromStdString(text); }

QByteArrayList Shown(const TFileItems &items)
{
    QByteArrayList shown;
    for (std::size_t i = 0; i < items.Count(); ++i)
        shown << Bytes(items.Strings(i));
    return shown;
}

// The bytes of a file after a store of rscName into its field.
std::string WithStoredName(std::string bytes, std::string_view rscName)
{
    std::string field(rscName);
    field += ".rsc";
    field += '\0';
    bytes.replace(288, field.size(), field);
    return bytes;
}

// A real directory of map files, listed the way the window lists it.
class TMapDirectory {
public:
    TMapDirectory()
        : path_(temp_.path().toStdString())
    {
    }

    const std::string &Path() const { return path_; }
    std::string PathOf(const std::string &name) const { return path_ + "/" + name; }

    std::string Add(const std::string &name, std::string_view rscName)
    {
        return MakeMapFileNamed(path_, name, rscName);
    }

    TFileItems List() const
    {
        TFileItems items;
        items.Assign(path_, FindFiles(path_, kMapMasks));
        return items;
    }

    TFileItems ListDecorated() const
    {
        TFileItems items = List();
        RunDecorationPass(items);
        return items;
    }

    // Every listed file's bytes, by file name.
    std::map<std::string, std::string> Contents() const
    {
        std::map<std::string, std::string> contents;
        for (const std::string &name : FindFiles(path_, kMapMasks))
            contents[name] = ReadWholeFile(PathOf(name));
        return contents;
    }

private:
    QTemporaryDir temp_;
    std::string path_;
};

} // namespace

class TestPasses : public QObject {
    Q_OBJECT

private slots:
    // Nothing may be written into the machine's root, so the root's paths are shown by the
    // message for a file that isn't there, and by a name that leads back into a test directory.
    void decorationJoinsTheRootWithTwoSlashes()
    {
        const std::string missing =
            "maprsc-missing-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".map";
        QVERIFY(access(("/" + missing).c_str(), F_OK) != 0);
        TFileItems atRoot;
        atRoot.Assign("/", {missing});
        QCOMPARE(Bytes(MessageOf([&] { RunDecorationPass(atRoot); })),
                 Bytes("Cannot open file \"//" + missing + "\". " + std::strerror(ENOENT)));

        TMapDirectory dir;
        dir.Add("a.map", "found");
        TFileItems throughRoot;
        throughRoot.Assign("/", {dir.PathOf("a.map").substr(1)});
        RunDecorationPass(throughRoot);
        QCOMPARE(Bytes(throughRoot.RscName(0)), QByteArray("found"));
    }

    void passesUseTheRealFileNames()
    {
        TMapDirectory dir;
        const std::string notUtf8 = "\xC0\xFF bad.map";
        dir.Add(notUtf8, "abc");
        dir.Add("p \\ q.map", "abc");
        dir.Add("q \\ abc.map", "zzz");
        const auto before = dir.Contents();
        struct TRemovedAtEnd {
            std::string path;
            ~TRemovedAtEnd() { unlink(path.c_str()); } // QTemporaryDir can't spell the name
        } const removed{dir.PathOf(notUtf8)};

        TFileItems items = dir.ListDecorated();
        QCOMPARE(Shown(items), (QByteArrayList{"p \\ q.map \\ abc", "q \\ abc.map \\ zzz",
                                               Bytes(notUtf8 + " \\ abc")}));
        QCOMPARE(Bytes(items.FileName(2)), Bytes(notUtf8));

        // The " \ abc" inside a file name is no match; the entries after it are.
        RunRenamePass(items, "abc", "new");
        QCOMPARE(Shown(items), (QByteArrayList{"p \\ q.map \\ new", "q \\ abc.map \\ zzz",
                                               Bytes(notUtf8 + " \\ new")}));
        auto expected = before;
        expected["p \\ q.map"] = WithStoredName(before.at("p \\ q.map"), "new");
        expected[notUtf8] = WithStoredName(before.at(notUtf8), "new");
        QVERIFY(dir.Contents() == expected);
    }

    // The entries show the new name, which still starts with the old one: both files are
    // written again, to the same bytes.
    void aSecondRenameWritesEveryMatchingFileAgain()
    {
        TMapDirectory dir;
        dir.Add("a.map", "map");
        dir.Add("b.sit", "mapx");
        TFileItems items = dir.ListDecorated();

        RunRenamePass(items, "map", "map2");
        const auto once = dir.Contents();
        const auto shownOnce = Shown(items);
        const sys::fault::TArmed armed;
        RunRenamePass(items, "map", "map2");

        QCOMPARE(sys::fault::Calls(sys::fault::TCall::Pwrite), 2L);
        QVERIFY(dir.Contents() == once);
        QCOMPARE(Shown(items), shownOnce);
        QCOMPARE(Bytes(ReadRscName(dir.PathOf("b.sit"))), QByteArray("map2"));
    }
};

QTEST_GUILESS_MAIN(TestPasses)
#include "tst_passes.moc"
