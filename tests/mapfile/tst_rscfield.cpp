#include "mapfile/RscField.h"

#include "platform/Files.h"

#include "ChildProcess.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace QTest {
// Shows both texts, with their bytes escaped, when a comparison fails.
template <> inline char *toString(const std::string &text)
{
    return toString(QByteArray::fromStdString(text));
}
} // namespace QTest

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr std::size_t kOffset = 288;

// "Карта №1" in Windows-1251: every byte but the space and the digit is 128 or above.
const std::string kCyrillic = "\xCA\xE0\xF0\xF2\xE0 \xB9"
                              "1";

// The file as it must be after the stored bytes went to offset 288 of original: the same
// length or longer, never shorter, and a gap before the field reads as zero bytes.
std::string Overwritten(std::string original, const std::string &stored)
{
    if (original.size() < kOffset + stored.size())
        original.resize(kOffset + stored.size(), '\0');
    original.replace(kOffset, stored.size(), stored);
    return original;
}

// Where two files' bytes part, as a readable line; "" when they are the same.
std::string Difference(const std::string &actual, const std::string &expected)
{
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(),
                                      expected.end());
    if (a == actual.end() && e == expected.end())
        return {};
    const auto byte = [](auto at, auto end) {
        return at == end ? std::string("end of file")
                         : std::to_string(static_cast<unsigned char>(*at));
    };
    return "at offset " + std::to_string(a - actual.begin()) + ": " + byte(a, actual.end()) +
           " where " + byte(e, expected.end()) + " was expected (sizes " +
           std::to_string(actual.size()) + " and " + std::to_string(expected.size()) + ")";
}

} // namespace

class TestRscField : public QObject {
    Q_OBJECT

private slots:
    void trim_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("trimmed");
        QTest::newRow("empty") << ""s << ""s;
        QTest::newRow("blanks only") << " \t\r\n"s << ""s;
        QTest::newRow("every code up to 32 at both ends")
            << "\x01\x1F \0a b\0\x20\x10"s << "a b"s;
        QTest::newRow("codes 128 and above stay") << "\x80\xA0x\xFF"s << "\x80\xA0x\xFF"s;
        QTest::newRow("code 33 stays") << "!x!"s << "!x!"s;
        QTest::newRow("Cyrillic among blanks") << "  " + kCyrillic + "\t" << kCyrillic;
    }

    void trim()
    {
        QFETCH(std::string, text);
        QFETCH(std::string, trimmed);
        QCOMPARE(std::string(Trim(text)), trimmed);
    }

    void readsTheName_data()
    {
        QTest::addColumn<std::string>("field");
        QTest::addColumn<int>("size");
        QTest::addColumn<std::string>("name");

        QTest::newRow("zero-terminated") << "abc.rsc\0"s << 1024 << "abc"s;
        QTest::newRow("blanks around") << "   abc.rsc   \0"s << 1024 << "abc"s;
        QTest::newRow("control characters around") << "\t\r\nabc.rsc\x01\x1F\0"s << 1024
                                                   << "abc"s;
        QTest::newRow("whatever follows the zero byte") << "abc.rsc\0junk.rsc"s << 1024
                                                        << "abc"s;
        QTest::newRow("suffix not compared") << "abc.RSC\0"s << 1024 << "abc"s;
        QTest::newRow("plan") << "plan\0"s << 1024 << ""s;
        QTest::newRow("planning") << "planning\0"s << 1024 << "plan"s;
        QTest::newRow("five characters") << "a.rsc\0"s << 1024 << "a"s;
        QTest::newRow("four characters") << "x.rs\0"s << 1024 << ""s;
        QTest::newRow("four characters among blanks") << "   x.rs   \0"s << 1024 << ""s;
        QTest::newRow("one character") << "x\0"s << 1024 << ""s;
        QTest::newRow("empty field") << "\0"s << 1024 << ""s;
        QTest::newRow("blanks only") << "          \0"s << 1024 << ""s;
        // The filler after the field is not blank, so a read of more than 127 bytes shows.
        QTest::newRow("no zero byte in the 127 bytes")
            << std::string(123, 'm') + "WXYZ" << 1024 << std::string(123, 'm');
        QTest::newRow("no zero byte, blanks at the end")
            << std::string(120, 'm') + ".rsc   " << 1024 << std::string(120, 'm');
        QTest::newRow("file ends inside the field") << "abcdefg.rsc\0"s << 295 << "abc"s;
        QTest::newRow("file ends inside the field, blanks")
            << "abc.rsc   \0"s << 298 << "abc"s;
        QTest::newRow("file ends at the field") << "abc.rsc\0"s << 288 << ""s;
        QTest::newRow("file ends before the field") << "abc.rsc\0"s << 100 << ""s;
        QTest::newRow("empty file") << "abc.rsc\0"s << 0 << ""s;
        QTest::newRow("Windows-1251 Cyrillic") << kCyrillic + ".rsc\0"s << 1024 << kCyrillic;
        QTest::newRow("high bytes at the ends are no blanks")
            << "\xA0\xCA\xE0\xA0.rsc\0"s << 1024 << "\xA0\xCA\xE0\xA0"s;
    }

    void readsTheName()
    {
        QFETCH(std::string, field);
        QFETCH(int, size);
        QFETCH(std::string, name);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path =
            MakeMapFile(dir.path().toStdString(), "x.map", field, static_cast<std::size_t>(size));
        const std::string before = ReadWholeFile(path);

        QCOMPARE(ReadRscName(path), name);
        QCOMPARE(Difference(ReadWholeFile(path), before), std::string());
    }

    void writesTheField_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<std::string>("oldField");
        QTest::addColumn<std::string>("newName");
        QTest::addColumn<std::string>("stored");
        QTest::addColumn<std::string>("readBack");

        const std::string old = "longername.rsc\0"s;
        QTest::newRow("over a longer name") << 1024 << old << "new"s << "new.rsc\0"s << "new"s;
        QTest::newRow("over a shorter name")
            << 1024 << "ab.rsc\0"s << "longername"s << "longername.rsc\0"s << "longername"s;
        QTest::newRow("blanks around the new name")
            << 1024 << old << " \t new \r\n"s << "new.rsc\0"s << "new"s;
        QTest::newRow("empty name") << 1024 << old << ""s << ".rsc\0"s << ""s;
        QTest::newRow("blanks only") << 1024 << old << "  \t "s << ".rsc\0"s << ""s;
        QTest::newRow("case kept, suffix lower-case")
            << 1024 << "OLD.RSC\0"s << "MixedCase"s << "MixedCase.rsc\0"s << "MixedCase"s;
        QTest::newRow("a suffix typed is kept")
            << 1024 << old << "map.RSC"s << "map.RSC.rsc\0"s << "map.RSC"s;
        QTest::newRow("longest name that reads back whole")
            << 1024 << old << std::string(122, 'n') << std::string(122, 'n') + ".rsc\0"s
            << std::string(122, 'n');
        QTest::newRow("Windows-1251 Cyrillic")
            << 1024 << old << kCyrillic << kCyrillic + ".rsc\0"s << kCyrillic;
        QTest::newRow("high bytes at the ends are no blanks")
            << 1024 << old << "\xA0name\xFF"s << "\xA0name\xFF.rsc\0"s << "\xA0name\xFF"s;
        QTest::newRow("file ending inside the written range grows")
            << 300 << old << "abcdefghij"s << "abcdefghij.rsc\0"s << "abcdefghij"s;
        QTest::newRow("file ending just after the written range keeps its size")
            << 296 << old << "new"s << "new.rsc\0"s << "new"s;
        QTest::newRow("file ending at the field grows") << 288 << old << "new"s << "new.rsc\0"s
                                                        << "new"s;
        QTest::newRow("file ending before the field grows")
            << 100 << old << "new"s << "new.rsc\0"s << "new"s;
        QTest::newRow("empty file grows") << 0 << old << "new"s << "new.rsc\0"s << "new"s;
    }

    // Compares the whole file, so that any byte changed outside the written range, a file
    // shortened, or one grown beyond the zero byte shows.
    void writesTheField()
    {
        QFETCH(int, size);
        QFETCH(std::string, oldField);
        QFETCH(std::string, newName);
        QFETCH(std::string, stored);
        QFETCH(std::string, readBack);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = MakeMapFile(dir.path().toStdString(), "x.map", oldField,
                                             static_cast<std::size_t>(size));
        const std::string before = ReadWholeFile(path);

        WriteRscName(path, newName);

        QCOMPARE(Difference(ReadWholeFile(path), Overwritten(before, stored)), std::string());
        QCOMPARE(ReadRscName(path), readBack);
    }

    // A stored form longer than the 127 bytes read would overrun the field and never read
    // back whole: refused before any file is opened.
    void refusesNamesThatWouldNotReadBackWhole()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = MakeMapFileNamed(dir.path().toStdString(), "x.map", "old");
        const std::string before = ReadWholeFile(path);

        // Blanks around a name don't count towards the limit.
        const std::string longest(122, 'n');
        QVERIFY_THROWS_NO_EXCEPTION(CheckRscName(" \t" + longest + "  "));

        const std::string tooLong = "  " + std::string(123, 'n') + " ";
        QVERIFY_THROWS_EXCEPTION(ERscNameTooLong, CheckRscName(tooLong));
        try {
            WriteRscName(path, tooLong);
            QFAIL("a name of 123 bytes was stored");
        } catch (const ERscNameTooLong &error) {
            QVERIFY2(std::strstr(error.what(), "at most 122"), error.what());
        }
        QCOMPARE(Difference(ReadWholeFile(path), before), std::string());

        const std::string cyrillicTooLong(123, '\xC0');
        QVERIFY_THROWS_EXCEPTION(ERscNameTooLong, WriteRscName(path, cyrillicTooLong));
        QCOMPARE(Difference(ReadWholeFile(path), before), std::string());

        // Refused before the open: no open failure for a missing file, and none created.
        const std::string missing = dir.path().toStdString() + "/missing.map";
        QVERIFY_THROWS_EXCEPTION(ERscNameTooLong, WriteRscName(missing, tooLong));
        struct stat status = {};
        QCOMPARE(lstat(missing.c_str(), &status), -1);
    }

    // A zero byte inside a name would end the field there and lose its ".rsc"; the other
    // control characters are no part of a file name. Refused before any file is touched;
    // at either end they are blanks and trimmed away.
    void refusesControlCharactersInsideNames_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("code"); // -1: stored
        QTest::newRow("zero byte") << QByteArray("ab\0cd", 5) << 0;
        QTest::newRow("tab") << QByteArray("ab\tcd") << 9;
        QTest::newRow("line feed") << QByteArray("ab\ncd") << 10;
        QTest::newRow("unit separator") << QByteArray("ab\x1F" "cd") << 31;
        QTest::newRow("first of two") << QByteArray("a\x01" "b\x02" "c") << 1;
        QTest::newRow("zero byte behind a blank") << QByteArray("ab \0 cd", 7) << 0;
        QTest::newRow("control characters at the ends")
            << QByteArray("\0\x01" "ab cd\x1F\0", 9) << -1;
        QTest::newRow("delete and Cyrillic are stored") << QByteArray("ab\x7F\xC0") << -1;
    }

    void refusesControlCharactersInsideNames()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, code);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = MakeMapFileNamed(dir.path().toStdString(), "x.map", "old");
        const std::string before = ReadWholeFile(path);
        const std::string name = typed.toStdString();

        if (code < 0) {
            WriteRscName(path, name);
            QCOMPARE(ReadRscName(path), std::string(Trim(name)));
            return;
        }
        for (const auto &write : std::vector<std::function<void()>>{
                 [&] { WriteRscName(path, name); }, [&] { ReplaceRscName(path, "old", name); }}) {
            try {
                write();
                QFAIL("a name with a control character was stored");
            } catch (const ERscNameControlCharacter &error) {
                const std::string expected = "New Rsc Name holds a control character (code " +
                                             std::to_string(code) + "), which a map file's "
                                             "header can't store. No file was changed.";
                QCOMPARE(std::string(error.what()), expected);
            }
            QCOMPARE(Difference(ReadWholeFile(path), before), std::string());
        }
    }

    // A failed open reaches the caller as the open failure, and neither routine creates or
    // changes anything on the way.
    void openFailuresLeaveFilesAlone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string directory = dir.path().toStdString();
        const auto failure = [](const std::string &path, int error) {
            return "Cannot open file \"" + path + "\". " + std::strerror(error);
        };
        const auto messageOf = [](const std::function<void()> &work) {
            try {
                work();
            } catch (const EFOpenError &error) {
                return std::string(error.what());
            }
            return std::string();
        };

        const std::string missing = directory + "/missing.map";
        QCOMPARE(messageOf([&] { ReadRscName(missing); }), failure(missing, ENOENT));
        QCOMPARE(messageOf([&] { WriteRscName(missing, "new"); }), failure(missing, ENOENT));
        struct stat status = {};
        QCOMPARE(lstat(missing.c_str(), &status), -1);

        if (!LeasesWorkIn(directory))
            QSKIP("this file system grants no leases, so a plain open elsewhere can't be seen");
        const std::string held = MakeMapFileNamed(directory, "held.map", "old");
        const std::string before = ReadWholeFile(held);
        {
            const THeldOpen holder(held, THeldOpen::Mode::ReadWrite);
            QCOMPARE(messageOf([&] { ReadRscName(held); }), failure(held, EBUSY));
            QCOMPARE(messageOf([&] { WriteRscName(held, "new"); }), failure(held, EBUSY));
        }
        QCOMPARE(Difference(ReadWholeFile(held), before), std::string());
    }
};

QTEST_GUILESS_MAIN(TestRscField)
#include "tst_rscfield.moc"
