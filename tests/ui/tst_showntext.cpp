#include "platform/ShownText.h"

#include <QTest>

#include <iconv.h>

namespace {

// The system's own converter, as an independent reading of the code page. Gives U+FFFD for a
// byte that it refuses.
QString Cp1251BySystem(unsigned char byte) {
    iconv_t converter = iconv_open("UTF-8", "CP1251");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return QStringLiteral("(no converter)");
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char *inPointer = in;
    char *outPointer = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    const std::size_t done = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1))
        return QString(QChar::ReplacementCharacter);
    return QString::fromUtf8(out, static_cast<qsizetype>(sizeof out - outLeft));
}

} // namespace

class TestShownText : public QObject {
    Q_OBJECT

private slots:
    void everyByteDecodesAsTheSystemReadsWindows1251() {
        for (int byte = 0; byte < 256; ++byte) {
            const std::string bytes(1, static_cast<char>(byte));
            QCOMPARE(ShownRscName(bytes), Cp1251BySystem(static_cast<unsigned char>(byte)));
        }
    }

    void everyAssignedByteSurvivesShowingAndTyping() {
        std::string all;
        for (int byte = 1; byte < 256; ++byte) {
            if (byte != 0x98)
                all += static_cast<char>(byte);
        }
        QCOMPARE(TypedRscName(ShownRscName(all)), all);
    }

    void typedNamesBecomeWindows1251_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("topo100 ") << QByteArray("topo100 ");
        QTest::newRow("cyrillic") << QStringLiteral("Ёлка_я")
                                  << QByteArray("\xA8\xEB\xEA\xE0_\xFF");
        QTest::newRow("punctuation") << QStringLiteral("№1 «a»–€")
                                     << QByteArray("\xB9"
                                                   "1 \xAB"
                                                   "a\xBB\x96\x88");
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void typedNamesBecomeWindows1251() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QByteArray::fromStdString(TypedRscName(typed)), bytes);
    }

    void charactersOutsideWindows1251AreRefusedByName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("named");
        QTest::newRow("latin umlaut")
            << QStringLiteral("Karte_ä") << QStringLiteral("\"ä\" (U+00E4)");
        QTest::newRow("han") << QStringLiteral("地图") << QStringLiteral("\"地\" (U+5730)");
        QTest::newRow("beyond the BMP")
            << QStringLiteral("map🗺") << QStringLiteral("\"🗺\" (U+1F5FA)");
        QTest::newRow("replacement character")
            << QStringLiteral("\uFFFD") << QStringLiteral("(U+FFFD)");
    }

    void charactersOutsideWindows1251AreRefusedByName() {
        QFETCH(QString, typed);
        QFETCH(QString, named);
        try {
            TypedRscName(typed);
            QFAIL("the name was encoded");
        } catch (const EEncodingError &error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.contains(named), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("Windows-1251")), qPrintable(message));
        }
    }

    void fileNamesAreShownInTheFileSystemsEncoding() {
        const std::string name = "\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.map"; // карта.map
        QCOMPARE(ShownFileName(name), QStringLiteral("карта.map"));
        QCOMPARE(FileNameBytes(ShownFileName(name)), name);
        // Bytes that are no text in that encoding still show as something.
        QVERIFY(!ShownFileName("\xFF\xFE.map").isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestShownText)
#include "tst_showntext.moc"
