#include "mapfile/RscField.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

class TestRscField : public QObject {
    Q_OBJECT

private slots:
    void readsWhatWasWritten()
    {
        QTemporaryDir dir;
        const std::string path = MakeMapFileNamed(dir.path().toStdString(), "a.map", "longername");
        QCOMPARE(ReadRscName(path), std::string("longername"));
        WriteRscName(path, " new ");
        QCOMPARE(ReadRscName(path), std::string("new"));
    }
};

QTEST_GUILESS_MAIN(TestRscField)
#include "tst_rscfield.moc"
