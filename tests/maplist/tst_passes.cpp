#include "mapfile/RscField.h"
#include "maplist/PassMonitor.h"
#include "maplist/Passes.h"
#include "maplist/RenameMatch.h"
#include "platform/Errors.h"
#include "platform/Search.h"
#include "platform/posix/SysCalls.h"
#include "ChildProcess.h"
#include "ItemsRecorder.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// Every allocation of the process goes through here, so a test can count those that a pass
// makes.
namespace {

std::atomic<bool> gCountAllocations{false};
std::atomic<long> gAllocations{0};

void *Allocate(std::size_t size)
{
    if (gCountAllocations.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

const std::string kMapMasks = "*.map;*.sit";

long AllocationsDuring(const std::function<void()> &work)
{
    gAllocations = 0;
    gCountAllocations = true;
    work();
    gCountAllocations = false;
    return gAllocations;
}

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

std::string MessageOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &failure) {
        return failure.what();
    }
    return {};
}

std::string HeldOpenMessage(const std::string &path)
{
    return "Cannot open file \"" + path + "\". " + std::strerror(EBUSY);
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

// Rsc names chosen around the old name "abc". In "\\ abc" the match begins inside the
// separator: the entry's text after its file name is " \\ \\ abc".
// Turns before every file, stops before entry stopAt, and writes down what it was told.
class TStoppingMonitor final : public TPassMonitor {
public:
    explicit TStoppingMonitor(std::size_t stopAt)
        : TPassMonitor(std::chrono::nanoseconds(0), std::chrono::nanoseconds(0), 1)
        , stopAt_(stopAt)
    {
    }

    QStringList turns; // "entry/done of total" at each turn

protected:
    bool Turn() override
    {
        turns << QStringLiteral("%1/%2 of %3").arg(Entry()).arg(Done()).arg(Total());
        return Entry() != stopAt_;
    }

private:
    std::size_t stopAt_;
};

const std::vector<std::pair<std::string, std::string>> kRenameFiles = {
    {"1.map", "abc"}, {"2.map", "abcd"}, {"3.map", "abc_1"},     {"4.map", "xabc"},
    {"5.map", "ABC"}, {"6.map", ""},     {"7.map", "q \\ abc"}, {"8.map", "\\ abc"},
};

} // namespace

class TestPasses : public QObject {
    Q_OBJECT

private slots:
    void decorationShowsEveryRscName()
    {
        TMapDirectory dir;
        dir.Add("b.sit", "bee");
        dir.Add("A.map", "alpha");
        dir.Add("c.MAP", "");
        MakeMapFile(dir.Path(), "d.map", std::string(127, '\0'));
        MakeMapFileNamed(dir.Path(), "e.map", "cut off", 288);
        MakeMapFileNamed(dir.Path(), "f.map", "cut off", 100);
        const auto before = dir.Contents();
        const int descriptors = OpenDescriptorCount();

        TFileItems items = dir.List();
        TItemsRecorder recorder;
        items.SetListener(&recorder);
        RunDecorationPass(items);

        QCOMPARE(Shown(items), (QByteArrayList{"A.map \\ alpha", "b.sit \\ bee", "c.MAP \\ ",
                                               "d.map \\ ", "e.map \\ ", "f.map \\ "}));
        QCOMPARE(recorder.calls, QStringList{"changed 0-5"});
        QVERIFY(dir.Contents() == before);
        QCOMPARE(OpenDescriptorCount(), descriptors);
    }

    void decorationOfAnEmptyDirectoryDoesNothing()
    {
        TMapDirectory dir;
        TFileItems items = dir.List();
        TItemsRecorder recorder;
        items.SetListener(&recorder);
        RunDecorationPass(items);
        QCOMPARE(items.Count(), std::size_t{0});
        QCOMPARE(recorder.calls, QStringList{});
    }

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

    void renameMatchesTheStartOfRscNames_data()
    {
        QTest::addColumn<QByteArray>("oldName");
        QTest::addColumn<QByteArrayList>("written");

        const QByteArrayList startingWithAbc{"1.map", "2.map", "3.map", "7.map", "8.map"};
        QTest::newRow("prefix") << QByteArray("abc") << startingWithAbc;
        QTest::newRow("blanks around the old name") << QByteArray(" \t abc  ") << startingWithAbc;
        const QByteArrayList every{"1.map", "2.map", "3.map", "4.map",
                                   "5.map", "6.map", "7.map", "8.map"};
        QTest::newRow("empty old name") << QByteArray("") << every;
        QTest::newRow("blank old name") << QByteArray("  \t ") << every;
        QTest::newRow("case counts") << QByteArray("ABC") << QByteArrayList{"5.map"};
        QTest::newRow("whole name") << QByteArray("xabc") << QByteArrayList{"4.map"};
        QTest::newRow("inside a name is no match") << QByteArray("bc") << QByteArrayList{};
        QTest::newRow("longer than every name") << QByteArray("abcde") << QByteArrayList{};
        QTest::newRow("separator in the old name") << QByteArray("q \\ ab")
                                                   << QByteArrayList{"7.map"};
        QTest::newRow("backslash first in the old name") << QByteArray("\\ ab")
                                                         << QByteArrayList{"8.map"};
    }

    void renameMatchesTheStartOfRscNames()
    {
        QFETCH(QByteArray, oldName);
        QFETCH(QByteArrayList, written);

        TMapDirectory dir;
        for (const auto &[name, rscName] : kRenameFiles)
            dir.Add(name, rscName);
        TFileItems items = dir.ListDecorated();
        const auto before = dir.Contents();

        // What the window previews before the button is pressed: exactly the files written.
        const TRenameMatch match(oldName.toStdString());
        QByteArrayList previewed;
        for (std::size_t i = 0; i < items.Count(); ++i) {
            if (match.Matches(items, i))
                previewed << Bytes(items.FileName(i));
        }
        QCOMPARE(previewed, written);
        const TMatchCount count = CountMatches(items, match);
        QCOMPARE(count.matching, std::size_t(written.size()));
        QCOMPARE(count.decorated, kRenameFiles.size());

        RunRenamePass(items, oldName.toStdString(), "new");

        const auto after = dir.Contents();
        for (std::size_t i = 0; i < kRenameFiles.size(); ++i) {
            const auto &[name, rscName] = kRenameFiles[i];
            const bool changed = written.contains(Bytes(name));
            QCOMPARE(Bytes(items.FileName(i)), Bytes(name));
            QCOMPARE(Bytes(items.Strings(i)), Bytes(name + " \\ " + (changed ? "new" : rscName)));
            QCOMPARE(Bytes(after.at(name)),
                     Bytes(changed ? WithStoredName(before.at(name), "new") : before.at(name)));
        }
    }

    // A tally told of the ranges that the passes and single changes report keeps the count
    // that counting afresh gives, and counts afresh when the entries are others.
    void aTallyFollowsTheChangesItIsToldOf()
    {
        TMapDirectory dir;
        for (const auto &[name, rscName] : kRenameFiles)
            dir.Add(name, rscName);
        TFileItems items = dir.List();
        const TRenameMatch match("abc");
        TMatchTally tally;
        tally.Recount(items, match);

        struct TForward final : TFileItems::Listener {
            TFileItems *items = nullptr;
            const TRenameMatch *match = nullptr;
            TMatchTally *tally = nullptr;
            void ItemsReset() override { tally->Update(*items, *match, 0, items->Count()); }
            void ItemsChanged(std::size_t first, std::size_t last) override
            {
                tally->Update(*items, *match, first, last + 1);
            }
        } forward;
        forward.items = &items;
        forward.match = &match;
        forward.tally = &tally;
        items.SetListener(&forward);

        const auto agrees = [&] {
            const TMatchCount fresh = CountMatches(items, match);
            return tally.Count().matching == fresh.matching &&
                   tally.Count().decorated == fresh.decorated;
        };
        QVERIFY(agrees());
        RunDecorationPass(items);
        QCOMPARE(tally.Count().matching, std::size_t(5));
        QVERIFY(agrees());
        RunRenamePass(items, "abcd", "zzz");
        QCOMPARE(tally.Count().matching, std::size_t(4));
        QVERIFY(agrees());
        RunRenamePass(items, "", "abc");
        QCOMPARE(tally.Count().matching, kRenameFiles.size());
        QVERIFY(agrees());
        items.Decorate(4, "other");
        QCOMPARE(tally.Count().matching, kRenameFiles.size() - 1);
        QVERIFY(agrees());
        items.Assign(dir.Path(), {"1.map", "2.map"});
        QCOMPARE(tally.Count().decorated, std::size_t(0));
        QVERIFY(agrees());
    }

    void renameStoresTrimmedAndShowsAsTyped()
    {
        TMapDirectory dir;
        dir.Add("a.map", "old");
        dir.Add("b.map", "old");
        const auto before = dir.Contents();
        TFileItems items = dir.ListDecorated();

        RunRenamePass(items, "old", " new\t");
        QCOMPARE(Shown(items), (QByteArrayList{"a.map \\  new\t", "b.map \\  new\t"}));
        const auto stored = dir.Contents();
        QCOMPARE(Bytes(stored.at("a.map")), Bytes(WithStoredName(before.at("a.map"), "new")));

        // The entries still show the blank, so "new" finds nothing until the files are read again.
        RunRenamePass(items, "new", "later");
        QVERIFY(dir.Contents() == stored);
        QCOMPARE(Shown(items), (QByteArrayList{"a.map \\  new\t", "b.map \\  new\t"}));

        items = dir.ListDecorated();
        QCOMPARE(Shown(items), (QByteArrayList{"a.map \\ new", "b.map \\ new"}));
        RunRenamePass(items, "new", "later");
        QCOMPARE(Bytes(ReadWholeFile(dir.PathOf("b.map"))),
                 Bytes(WithStoredName(before.at("b.map"), "later")));
    }

    void renameRunTwiceWritesTheSameBytes()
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

    // Someone else changed a file's field after the list was read: the rename stops at that
    // file, the ones before are done, it and the rest are left as they are.
    void renameNeverOverwritesANameTheListDidNotShow_data()
    {
        QTest::addColumn<QByteArray>("listedAs");  // what b.map held when the list was read
        QTest::addColumn<QByteArray>("typedNew");  // the new name as typed
        QTest::addColumn<QByteArray>("holdsNow");  // what b.map holds when the button is pressed
        QTest::addColumn<bool>("written");
        QTest::newRow("another name") << QByteArray("abc") << QByteArray("new")
                                      << QByteArray("zzz") << false;
        QTest::newRow("a longer name that still matches")
            << QByteArray("abc") << QByteArray("new") << QByteArray("abcd") << false;
        QTest::newRow("an empty field") << QByteArray("abc") << QByteArray("new") << QByteArray()
                                        << false;
        QTest::newRow("unchanged") << QByteArray("abc") << QByteArray("new") << QByteArray("abc")
                                   << true;
        QTest::newRow("the new name already") << QByteArray("abc") << QByteArray(" new ")
                                              << QByteArray("new") << true;
    }

    void renameNeverOverwritesANameTheListDidNotShow()
    {
        QFETCH(QByteArray, listedAs);
        QFETCH(QByteArray, typedNew);
        QFETCH(QByteArray, holdsNow);
        QFETCH(bool, written);
        TMapDirectory dir;
        dir.Add("a.map", "abc");
        dir.Add("b.map", listedAs.toStdString());
        dir.Add("c.map", "abc");
        TFileItems items = dir.ListDecorated();
        dir.Add("b.map", holdsNow.toStdString());
        const auto before = dir.Contents();

        std::string message;
        try {
            RunRenamePass(items, "abc", typedNew.toStdString());
        } catch (const ERscNameChanged &error) {
            message = error.what();
        }
        const std::string stored(Trim(std::string_view(typedNew.constData(), typedNew.size())));
        const QByteArray shownNew = "\\ " + typedNew;
        QCOMPARE(Bytes(dir.Contents().at("a.map")), Bytes(WithStoredName(before.at("a.map"), stored)));
        if (written) {
            QVERIFY2(message.empty(), message.c_str());
            QCOMPARE(Bytes(dir.Contents().at("b.map")),
                     Bytes(WithStoredName(before.at("b.map"), stored)));
            QCOMPARE(Shown(items), (QByteArrayList{"a.map " + shownNew, "b.map " + shownNew,
                                                   "c.map " + shownNew}));
            return;
        }
        const std::string expected = "The file \"" + dir.PathOf("b.map") +
                                     "\" now holds the Rsc name \"" + holdsNow.toStdString() +
                                     "\", not \"abc\" as listed, so neither it nor the files "
                                     "after it were changed. Open the directory again to re-read "
                                     "the Rsc names.";
        QCOMPARE(Bytes(message), Bytes(expected));
        QCOMPARE(Bytes(dir.Contents().at("b.map")), Bytes(before.at("b.map")));
        QCOMPARE(Bytes(dir.Contents().at("c.map")), Bytes(before.at("c.map")));
        QCOMPARE(Shown(items), (QByteArrayList{"a.map " + shownNew, "b.map \\ " + listedAs,
                                               "c.map \\ abc"}));
    }

    // A name shown with the blanks it was typed with matches the file, which holds it trimmed.
    void renameMatchesAFileThatHoldsTheTypedNameTrimmed()
    {
        TMapDirectory dir;
        dir.Add("a.map", "abc");
        TFileItems items = dir.ListDecorated();
        RunRenamePass(items, "abc", "  mid\t");
        RunRenamePass(items, "", "last");
        QCOMPARE(Bytes(ReadRscName(dir.PathOf("a.map"))), QByteArray("last"));
        QCOMPARE(Shown(items), (QByteArrayList{"a.map \\ last"}));
    }

    void renameToAnEmptyName()
    {
        TMapDirectory dir;
        dir.Add("a.map", "abc");
        const auto before = dir.Contents();
        TFileItems items = dir.ListDecorated();

        RunRenamePass(items, "abc", "");
        QCOMPARE(Shown(items), QByteArrayList{"a.map \\ "});
        QCOMPARE(Bytes(ReadWholeFile(dir.PathOf("a.map"))), Bytes(WithStoredName(before.at("a.map"), "")));
        QCOMPARE(Shown(dir.ListDecorated()), QByteArrayList{"a.map \\ "});
    }

    void renameRefusesANameTooLongToStore_data()
    {
        QTest::addColumn<QByteArray>("newName");
        QTest::addColumn<bool>("refused");

        const QByteArray longest(kMaxRscNameLength, 'n');
        QTest::newRow("one byte too long") << longest + 'n' << true;
        QTest::newRow("longest, blanks around") << "  " + longest + "\t " << false;
    }

    void renameRefusesANameTooLongToStore()
    {
        QFETCH(QByteArray, newName);
        QFETCH(bool, refused);

        TMapDirectory dir;
        dir.Add("a.map", "abc");
        dir.Add("b.map", "abc");
        TFileItems items = dir.ListDecorated();
        const auto before = dir.Contents();
        const auto shownBefore = Shown(items);
        TItemsRecorder recorder;
        items.SetListener(&recorder);

        bool raised = false;
        try {
            RunRenamePass(items, "abc", newName.toStdString());
        } catch (const ERscNameTooLong &) {
            raised = true;
        }

        QCOMPARE(raised, refused);
        if (refused) {
            QVERIFY(dir.Contents() == before);
            QCOMPARE(Shown(items), shownBefore);
            QCOMPARE(recorder.calls, QStringList{});
        } else {
            QCOMPARE(Bytes(ReadRscName(dir.PathOf("b.map"))), newName.trimmed());
        }
    }

    void renameNeverMatchesPlainEntries()
    {
        TMapDirectory dir;
        dir.Add("a.map", "abc");
        dir.Add("b.map", "");
        const auto before = dir.Contents();
        TFileItems items = dir.List();
        TItemsRecorder recorder;
        items.SetListener(&recorder);

        const TMatchCount count = CountMatches(items, TRenameMatch(""));
        QCOMPARE(count.matching, std::size_t(0));
        QCOMPARE(count.decorated, std::size_t(0));
        RunRenamePass(items, "", "new");

        QVERIFY(dir.Contents() == before);
        QCOMPARE(Shown(items), (QByteArrayList{"a.map", "b.map"}));
        QCOMPARE(recorder.calls, QStringList{});
    }

    void decorationStopsAtAFileHeldOpen()
    {
        TMapDirectory dir;
        for (const char *name : {"1.map", "2.map", "3.map", "4.map", "5.map"})
            dir.Add(name, std::string("rsc") + name[0]);
        TFileItems items = dir.List();
        TItemsRecorder recorder;
        items.SetListener(&recorder);
        const int descriptors = OpenDescriptorCount();

        std::string message;
        {
            const THeldOpen holder(dir.PathOf("3.map"));
            try {
                RunDecorationPass(items);
            } catch (const EFOpenError &failure) {
                message = failure.what();
            }
        }

        QCOMPARE(Bytes(message), Bytes(HeldOpenMessage(dir.PathOf("3.map"))));
        QCOMPARE(Shown(items),
                 (QByteArrayList{"1.map \\ rsc1", "2.map \\ rsc2", "3.map", "4.map", "5.map"}));
        for (std::size_t i = 2; i < 5; ++i)
            QVERIFY(!items.IsDecorated(i));
        QCOMPARE(recorder.calls, QStringList{"changed 0-1"});
        QCOMPARE(OpenDescriptorCount(), descriptors);

        // The list goes on working once the other process lets go.
        RunDecorationPass(items);
        QCOMPARE(Bytes(items.Strings(4)), QByteArray("5.map \\ rsc5"));
    }

    // The second of three matching files can't be opened for writing: by another process
    // holding it open, or because it is read-only to a user who isn't root.
    void renameStopsAtAFileItCannotWrite_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("held open") << false;
        QTest::newRow("read-only") << true;
    }

    void renameStopsAtAFileItCannotWrite()
    {
        QFETCH(bool, readOnly);
        if (readOnly && !CanDropPrivileges())
            QSKIP("permission bits don't bind the owner of the files unless it can drop privileges");

        TMapDirectory dir;
        dir.Add("1.map", "abc");
        dir.Add("2.map", "other");
        dir.Add("3.map", "abc");
        dir.Add("4.map", "abc1");
        TFileItems items = dir.ListDecorated();
        const auto before = dir.Contents();
        TItemsRecorder recorder;
        items.SetListener(&recorder);
        const int descriptors = OpenDescriptorCount();
        const std::string blocked = dir.PathOf("3.map");

        std::string message;
        QByteArrayList shown;
        if (readOnly) {
            QCOMPARE(chmod(dir.Path().c_str(), 0755), 0);
            for (const auto &[name, bytes] : before)
                QCOMPARE(chmod(dir.PathOf(name).c_str(), dir.PathOf(name) == blocked ? 0444 : 0666), 0);
            // The pass runs in the child, so the child sends back its entries with the message.
            const std::string report = MessageAsUnprivileged([&] {
                const std::string failure = MessageOf([&] { RunRenamePass(items, "abc", "new"); });
                throw std::runtime_error(failure + "\n" + Shown(items).join('\n').toStdString());
            });
            const QByteArrayList lines = Bytes(report).split('\n');
            message = lines.front().toStdString();
            shown = lines.mid(1);
        } else {
            {
                const THeldOpen holder(blocked);
                message = MessageOf([&] { RunRenamePass(items, "abc", "new"); });
            }
            shown = Shown(items);
            QCOMPARE(recorder.calls, QStringList{"changed 0-0"});
            QCOMPARE(OpenDescriptorCount(), descriptors);
        }

        const std::string reason = readOnly ? std::strerror(EACCES) : std::strerror(EBUSY);
        QCOMPARE(Bytes(message), Bytes("Cannot open file \"" + blocked + "\". " + reason));
        QCOMPARE(shown, (QByteArrayList{"1.map \\ new", "2.map \\ other", "3.map \\ abc",
                                        "4.map \\ abc1"}));
        auto expected = before;
        expected["1.map"] = WithStoredName(before.at("1.map"), "new");
        QVERIFY(dir.Contents() == expected);
    }

    // A monitored pass stopped before a file leaves the entries, the files and what the list
    // was told exactly as a failure at that file does, without the exception. The rename pass
    // counts only the files it writes: of 1, 3, 4 and 6 it stops at 4 with 2 of 4 done.
    void aStoppedPassLeavesWhatAFailureAtThatFileLeaves_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QStringList>("turns");
        QTest::newRow("decoration")
            << false << QStringList{"0/0 of 6", "1/1 of 6", "2/2 of 6", "3/3 of 6"};
        QTest::newRow("rename") << true << QStringList{"0/0 of 4", "2/1 of 4", "3/2 of 4"};
    }

    void aStoppedPassLeavesWhatAFailureAtThatFileLeaves()
    {
        QFETCH(bool, rename);
        QFETCH(QStringList, turns);
        constexpr std::size_t kStopAt = 3;
        const char *const rscNames[] = {"abc", "other", "abc", "abc1", "x", "abc"};

        struct TRun {
            TMapDirectory dir;
            TFileItems items;
            TItemsRecorder recorder;
            std::string message;
        } stopped, failed;
        for (TRun *run : {&stopped, &failed}) {
            for (std::size_t i = 0; i < std::size(rscNames); ++i)
                run->dir.Add(std::to_string(i + 1) + ".map", rscNames[i]);
            run->items = rename ? run->dir.ListDecorated() : run->dir.List();
            run->items.SetListener(&run->recorder);
        }
        const auto before = stopped.dir.Contents();
        const auto pass = [&](TRun &run, TPassMonitor *monitor) {
            run.message = MessageOf([&] {
                if (rename)
                    RunRenamePass(run.items, "abc", "new", monitor);
                else
                    RunDecorationPass(run.items, monitor);
            });
        };

        TStoppingMonitor monitor(kStopAt);
        pass(stopped, &monitor);
        {
            // The file of entry 3 is the second the rename opens, the fourth for decoration.
            const sys::fault::TArmed armed;
            sys::fault::FailNth(sys::fault::TCall::Open, rename ? 3 : 4, EACCES);
            pass(failed, nullptr);
        }

        QCOMPARE(monitor.turns, turns);
        QVERIFY(monitor.Stopped() && !monitor.Finished());
        QCOMPARE(stopped.message, std::string());
        QCOMPARE(Bytes(failed.message), Bytes("Cannot open file \"" + failed.dir.PathOf("4.map") +
                                              "\". " + std::strerror(EACCES)));
        QCOMPARE(Shown(stopped.items), Shown(failed.items));
        QCOMPARE(stopped.recorder.calls, failed.recorder.calls);
        QVERIFY(stopped.dir.Contents() == failed.dir.Contents());
        auto expected = before;
        if (rename) {
            for (const char *name : {"1.map", "3.map"})
                expected[name] = WithStoredName(before.at(name), "new");
        }
        QVERIFY(stopped.dir.Contents() == expected);

        // A monitor that never stops sees the pass to its end.
        TStoppingMonitor never(std::size_t(-1));
        pass(stopped, &never);
        QVERIFY(never.Finished() && !never.Stopped());
        QCOMPARE(never.Done(), never.Total());
    }

    // Per entry a pass calls the Rsc routine and replaces the entry, no more: the list is
    // never copied or re-sorted, and entries that don't match cost nothing.
    void passesDoNoWorkPerEntryBeyondTheFileAndTheEntry()
    {
        const std::string longName(40, 'r'); // too long to sit inside a string object
        TFileItems many;
        std::vector<std::string> names;
        for (int i = 0; i < 100000; ++i)
            names.push_back("a-map-sheet-with-a-long-name-" + std::to_string(i) + ".map");
        many.Assign("/nowhere", std::move(names));
        for (std::size_t i = 0; i < many.Count(); ++i)
            many.Decorate(i, longName);
        QVERIFY(AllocationsDuring([&] { RunRenamePass(many, "no such name", longName); }) <= 4);
        const TRenameMatch everyEntry("r");
        TMatchCount count;
        QCOMPARE(AllocationsDuring([&] { count = CountMatches(many, everyEntry); }), 0L);
        QCOMPARE(count.matching, many.Count());

        TMapDirectory dir;
        constexpr long kFiles = 64;
        for (long i = 0; i < kFiles; ++i)
            dir.Add("sheet-" + std::to_string(i) + ".map", longName);
        TFileItems items = dir.List();
        const long decorating = AllocationsDuring([&] { RunDecorationPass(items); });
        const long renaming = AllocationsDuring([&] { RunRenamePass(items, "r", longName + "2"); });
        QVERIFY2(decorating <= 2 * kFiles + 4, QByteArray::number(qlonglong{decorating}));
        QVERIFY2(renaming <= 2 * kFiles + 4, QByteArray::number(qlonglong{renaming}));
        QCOMPARE(Bytes(items.RscName(kFiles - 1)), Bytes(longName + "2"));
    }
};

QTEST_GUILESS_MAIN(TestPasses)
#include "tst_passes.moc"
