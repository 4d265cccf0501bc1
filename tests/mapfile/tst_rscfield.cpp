// The Rsc field where only POSIX can show it: another process that merely has a map file open
// keeps the routines out through the lease the stream takes.

#include "mapfile/RscField.h"

#include "platform/Files.h"

#include "ChildProcess.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>

namespace QTest {
// Shows both texts, with their bytes escaped, when a comparison fails.
template <> inline char *toString(const std::string &text)
{
    // The QByteArray overload does the escaping and returns a new array, which Qt Test frees after
    // printing it.
    return toString(QByteArray::fromStdString(text));
}
} // namespace QTest

class TestRscField : public QObject {
    Q_OBJECT

private slots:
    void anotherProcessHoldingTheFileKeepsBothRoutinesOut_data()
    {
        // The column name must match the QFETCH in the test, which runs once for each row.
        QTest::addColumn<bool>("theyWrite");
        QTest::newRow("they read") << false;
        QTest::newRow("they write") << true;
    }

    void anotherProcessHoldingTheFileKeepsBothRoutinesOut()
    {
        QFETCH(bool, theyWrite);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string directory = dir.path().toStdString();
        if (!LeasesWorkIn(directory))
            QSKIP("this file system grants no leases, so a plain open elsewhere can't be seen");
        // Gives the text of a refused open, or an empty string when the work succeeds. Any other
        // exception passes through and fails the test.
        const auto messageOf = [](const std::function<void()> &work) {
            try {
                work();
            } catch (const EFOpenError &error) {
                return std::string(error.what());
            }
            return std::string();
        };

        const std::string held = MakeMapFileNamed(directory, "held.map", "old");
        const std::string before = ReadWholeFile(held);
        const std::string refused =
            "Cannot open file \"" + held + "\". " + std::strerror(EBUSY);
        {
            // The holder lives only in this block, so the file is free again for the checks after
            // it.
            const THeldOpen holder(held, theyWrite ? THeldOpen::Mode::ReadWrite
                                                   : THeldOpen::Mode::Read);
            // Even reading is refused when the other process only reads, so both rows expect the
            // same message from all three calls.
            QCOMPARE(messageOf([&] { ReadRscName(held); }), refused);
            QCOMPARE(messageOf([&] { WriteRscName(held, "new"); }), refused);
            // The old name given matches the field, so only the refused open can stop this rename.
            QCOMPARE(messageOf([&] { ReplaceRscName(held, "old", "new"); }), refused);
        }
        // Comparing whole files also catches a stray write outside the field; the read after it
        // shows that the refusal ended with the holder.
        QCOMPARE(ReadWholeFile(held), before);
        QCOMPARE(ReadRscName(held), std::string("old"));
    }
};

QTEST_GUILESS_MAIN(TestRscField)
#include "tst_rscfield.moc"
