/*
 * Checks the conversions between stored bytes and the text a user sees or types, for Rsc names in
 * Windows-1251 and for file names in UTF-8. Rsc names are decoded and compared with the system's
 * iconv, then taken back through the encoder, which must throw an EEncodingError for a character
 * the code page lacks. File names must survive the trip to text and back even when their bytes are
 * not valid UTF-8. The last test mixes both encodings in one error message, where the kind
 * attached to a piece decides how it is decoded.
 */
#include "platform/Errors.h"
#include "platform/qt/ShownText.h"

#include <QTest>

#include <iconv.h>

namespace {

// The system's own converter, as an independent reading of the code page. Gives U+FFFD for a
// byte that it refuses.
QString Cp1251BySystem(unsigned char byte) {
    iconv_t converter = iconv_open("UTF-8", "CP1251");
    // iconv_open reports failure as -1 cast to the handle type, not as null. The text returned
    // here matches no single decoded byte, so a system without the converter fails the comparison
    // visibly.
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
    // outLeft has been counted down by the bytes written, so the difference is the result's
    // length: 0xE0 becomes the two bytes D0 B0, leaving 6 of 8. The explicit length also keeps
    // byte 0, which a zero-terminated read would turn into an empty string.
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
            // Windows-1251 assigns no character to 0x98, so it shows as U+FFFD, which the encoder
            // refuses; including it would make the round trip throw.
            if (byte != 0x98)
                all += static_cast<char>(byte);
        }
        QCOMPARE(TypedRscName(ShownRscName(all), "Old Rsc Name"), all);
    }

    void typedNamesBecomeWindows1251_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("topo100 ") << QByteArray("topo100 ");
        QTest::newRow("cyrillic") << QStringLiteral("Ёлка_я")
                                  << QByteArray("\xA8\xEB\xEA\xE0_\xFF");
        // The literal is split because a hex escape takes in every hex digit that follows: "\xB9"
        // directly before "1" would be read as one oversized escape.
        QTest::newRow("punctuation") << QStringLiteral("№1 «a»–€")
                                     << QByteArray("\xB9"
                                                   "1 \xAB"
                                                   "a\xBB\x96\x88");
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void typedNamesBecomeWindows1251() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QByteArray::fromStdString(TypedRscName(typed, "Old Rsc Name")), bytes);
    }

    void charactersOutsideWindows1251AreRefusedByName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("named");
        QTest::newRow("latin umlaut")
            << QStringLiteral("Karte_ä") << QStringLiteral("\"ä\" (U+00E4)");
        QTest::newRow("han") << QStringLiteral("地图") << QStringLiteral("\"地\" (U+5730)");
        // This character takes two QChars, a surrogate pair, yet must be reported as the single
        // code point U+1F5FA, not as D83D or DDFA.
        QTest::newRow("beyond the BMP")
            << QStringLiteral("map🗺") << QStringLiteral("\"🗺\" (U+1F5FA)");
        QTest::newRow("replacement character")
            << QStringLiteral("\uFFFD") << QStringLiteral("(U+FFFD)");
    }

    void charactersOutsideWindows1251AreRefusedByName() {
        QFETCH(QString, typed);
        QFETCH(QString, named);
        try {
            TypedRscName(typed, "New Rsc Name");
            // Reached only if nothing was thrown, so accepting the name counts as a failure.
            QFAIL("the name was encoded");
        } catch (const EEncodingError &error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.startsWith(QStringLiteral("New Rsc Name ")), qPrintable(message));
            QVERIFY2(message.contains(named), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("Windows-1251")), qPrintable(message));
        }
    }

    void fileNamesShowAndComeBackByteForByte_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("cyrillic") << QByteArray("\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.map")
                                  << QStringLiteral("карта.map");
        QTest::newRow("beyond the BMP") << QByteArray("\xF0\x9F\x97\xBA.sit")
                                        << QStringLiteral("🗺.sit");
        // Bytes that are no UTF-8 each stand for themselves, as the surrogate U+DC00 + byte.
        QTest::newRow("invalid bytes")
            << QByteArray("\xFF\xFE.map")
            << QString(QChar(0xDCFF)) + QChar(0xDCFE) + QStringLiteral(".map");
        // D0 opens a two-byte sequence, but the dot cannot continue it. Only D0 is escaped, to
        // U+DCD0, and the dot must remain a dot.
        QTest::newRow("cut-short sequence")
            << QByteArray("a\xD0.map") << QStringLiteral("a") + QChar(0xDCD0) + QStringLiteral(".map");
        // C0 AF is a two-byte spelling of "/", which UTF-8 forbids. Decoding it as a slash would
        // put a path separator in the name and lose the original bytes on the way back.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF.map")
                                        << QString(QChar(0xDCC0)) + QChar(0xDCAF) + ".map";
        QTest::newRow("encoded surrogate")
            << QByteArray("\xED\xA0\x80.map")
            << QString(QChar(0xDCED)) + QChar(0xDCA0) + QChar(0xDC80) + ".map";
        // These bytes spell "карта" in Windows-1251, but a file name is not reinterpreted in that
        // code page; its invalid bytes are escaped one by one.
        QTest::newRow("windows-1251 name") << QByteArray("\xEA\xE0\xF0\xF2\xE0.map")
                                           << QString(QChar(0xDCEA)) + QChar(0xDCE0) +
                                                  QChar(0xDCF0) + QChar(0xDCF2) +
                                                  QChar(0xDCE0) + ".map";
    }

    void fileNamesShowAndComeBackByteForByte() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(ShownFileName(bytes.toStdString()), shown);
        QCOMPARE(QByteArray::fromStdString(FileNameBytes(shown)), bytes);
    }

    void composedMessagesShowEachPieceInItsEncoding() {
        // A Cyrillic Rsc name (Windows-1251) next to a Cyrillic path (UTF-8).
        const EComposedError error({{TTextKind::Plain, "File \""},
                                    {TTextKind::FileName, "/maps/\xD0\xBA.map"},
                                    {TTextKind::Plain, "\" holds \""},
                                    {TTextKind::RscName, "\xEA\xE0\xF0\xF2\xE0"},
                                    {TTextKind::Plain, "\""}});
        QCOMPARE(ShownMessage(error), QStringLiteral("File \"/maps/к.map\" holds \"карта\""));
        // what() holds the pieces joined as raw bytes, so its encoding is mixed and only
        // ShownMessage, using the kinds, can render it properly.
        QCOMPARE(std::string(error.what()),
                 std::string("File \"/maps/\xD0\xBA.map\" holds \"\xEA\xE0\xF0\xF2\xE0\""));
        // Any other message reads as a path.
        QCOMPARE(ShownMessage(std::runtime_error("Cannot open file \"/\xD0\xBA\".")),
                 QStringLiteral("Cannot open file \"/к\"."));
    }
};

// The generated main creates no application object, so tests added here cannot rely on one. The
// .moc include supplies the meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_APPLESS_MAIN(TestShownText)
#include "tst_showntext.moc"
