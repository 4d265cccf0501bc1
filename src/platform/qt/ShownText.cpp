/*
 * Converts between the byte strings the program works with and the text its widgets show, with a
 * different rule for each kind of name. File names are read as UTF-8, and bytes that don't decode
 * travel as lone surrogates so that they can be turned back into the same bytes. Rsc names are
 * Windows-1251, and one table serves both showing and encoding them. Encoding stops at the first
 * character without a byte, which callers receive either as an exception naming it or as an empty
 * optional. Error messages may mix both kinds, so they are decoded piece by piece.
 */
#include "ShownText.h"

#include "platform/Errors.h"
#include "platform/Utf8.h"

#include <array>
#include <cstdio>

namespace {

// Windows-1251 bytes 0x80 to 0xFF as Unicode; 0 marks the one unassigned byte, 0x98.
constexpr std::array<char16_t, 128> kCp1251High = {
    // 0x80
    0x0402,
    0x0403,
    0x201A,
    0x0453,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x20AC,
    0x2030,
    0x0409,
    0x2039,
    0x040A,
    0x040C,
    0x040B,
    0x040F,
    // 0x90
    0x0452,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x0000,
    0x2122,
    0x0459,
    0x203A,
    0x045A,
    0x045C,
    0x045B,
    0x045F,
    // 0xA0
    0x00A0,
    0x040E,
    0x045E,
    0x0408,
    0x00A4,
    0x0490,
    0x00A6,
    0x00A7,
    0x0401,
    0x00A9,
    0x0404,
    0x00AB,
    0x00AC,
    0x00AD,
    0x00AE,
    0x0407,
    // 0xB0
    0x00B0,
    0x00B1,
    0x0406,
    0x0456,
    0x0491,
    0x00B5,
    0x00B6,
    0x00B7,
    0x0451,
    0x2116,
    0x0454,
    0x00BB,
    0x0458,
    0x0405,
    0x0455,
    0x0457,
    // 0xC0: А to п
    0x0410,
    0x0411,
    0x0412,
    0x0413,
    0x0414,
    0x0415,
    0x0416,
    0x0417,
    0x0418,
    0x0419,
    0x041A,
    0x041B,
    0x041C,
    0x041D,
    0x041E,
    0x041F,
    0x0420,
    0x0421,
    0x0422,
    0x0423,
    0x0424,
    0x0425,
    0x0426,
    0x0427,
    0x0428,
    0x0429,
    0x042A,
    0x042B,
    0x042C,
    0x042D,
    0x042E,
    0x042F,
    // 0xE0: р to я
    0x0430,
    0x0431,
    0x0432,
    0x0433,
    0x0434,
    0x0435,
    0x0436,
    0x0437,
    0x0438,
    0x0439,
    0x043A,
    0x043B,
    0x043C,
    0x043D,
    0x043E,
    0x043F,
    0x0440,
    0x0441,
    0x0442,
    0x0443,
    0x0444,
    0x0445,
    0x0446,
    0x0447,
    0x0448,
    0x0449,
    0x044A,
    0x044B,
    0x044C,
    0x044D,
    0x044E,
    0x044F,
};

// The byte that stands for c, or -1 when Windows-1251 has none.
int Cp1251Byte(char16_t c) {
    if (c < 0x80)
        return c;
    // These 64 letters are consecutive in both encodings, so an offset replaces the search: U+0416
    // gives 0xC0 + 6 = 0xC6.
    if (c >= 0x0410 && c <= 0x044F)
        return 0xC0 + (c - 0x0410);
    // For the rest, the position in the table gives the byte: U+20AC is at index 8, hence 0x88.
    // The zero entry can't match, since U+0000 has already returned above.
    for (std::size_t i = 0; i < kCp1251High.size(); ++i) {
        if (kCp1251High[i] == c && c != 0)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

// Lone surrogates stand for bytes that are no valid UTF-8 (see ShownFileName).
constexpr char16_t kEscapedByteBase = 0xDC00;

bool IsEscapedByte(QChar c) {
    // Only bytes from 0x80 up are ever escaped, as ASCII bytes are valid UTF-8, so U+DC41 doesn't
    // count as one.
    return c.unicode() >= kEscapedByteBase + 0x80 && c.unicode() <= kEscapedByteBase + 0xFF;
}

std::string Unencodable(std::string_view boxName, const QString &character, char32_t codePoint) {
    char number[16];
    // Pads to at least four digits and lets longer codes grow, as in U+0416 and U+1F600; the
    // buffer has room for either.
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(codePoint));
    std::string message(boxName);
    message += " holds the character \"";
    message += character.toStdString();
    message += "\" (";
    message += number;
    message += "), which can't be stored in a Rsc name: Windows-1251 has no such character. "
               "No file was changed.";
    return message;
}

// Appends text's Windows-1251 bytes to bytes; gives the index of the first character that
// has none (stopping there), or -1 when every one has.
qsizetype EncodeCp1251(const QString &text, std::string &bytes) {
    bytes.reserve(bytes.size() + static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Either half of a surrogate pair counts as having no byte, so for a character outside the
        // basic plane the index returned is that of its high half. By then bytes holds the encoded
        // beginning of the text, which the callers discard on failure.
        const int byte = text.at(i).isSurrogate() ? -1 : Cp1251Byte(text.at(i).unicode());
        if (byte < 0)
            return i;
        bytes += static_cast<char>(byte);
    }
    return -1;
}

} // namespace

EEncodingError::EEncodingError(const std::string &message)
    : std::runtime_error(message) {}

QString ShownFileName(std::string_view bytes) {
    QString text;
    // UTF-8 never takes fewer bytes than UTF-16 takes units (four bytes become two units at most),
    // so this reservation suffices.
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        const TUtf8Sequence sequence = DecodeUtf8(bytes, i);
        if (sequence.length == 0) {
            // The cast matters where char is signed: 0xFF must become U+DCFF, whereas -1 would
            // give U+DBFF, which FileNameBytes doesn't recognise. Moving on by one byte lets
            // decoding resume right after the bad one.
            text += QChar(kEscapedByteBase + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (sequence.codePoint < 0x10000) {
            text += QChar(static_cast<char16_t>(sequence.codePoint));
        } else {
            text += QChar(QChar::highSurrogate(sequence.codePoint));
            text += QChar(QChar::lowSurrogate(sequence.codePoint));
        }
        i += sequence.length;
    }
    return text;
}

std::string FileNameBytes(const QString &text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(c, text.at(i + 1)));
            // Skips the low half, which could otherwise pass for an escaped byte: U+1F480 ends in
            // U+DC80.
            ++i;
        } else if (IsEscapedByte(c)) {
            bytes += static_cast<char>(c.unicode() - kEscapedByteBase);
        } else {
            // A lone surrogate that is no escaped byte has no UTF-8 form, so U+FFFD is written in
            // its place.
            AppendUtf8(bytes, c.isSurrogate() ? char32_t{QChar::ReplacementCharacter} : c.unicode());
        }
    }
    return bytes;
}

QString ShownRscName(std::string_view bytes) {
    // Each byte gives exactly one UTF-16 unit, so the size is known beforehand and the loop fills
    // every uninitialised place.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        char16_t shown = code;
        if (code >= 0x80) {
            shown = kCp1251High[code - 0x80];
            // The unassigned byte 0x98 shows as U+FFFD, which has no Windows-1251 byte, so such
            // text is refused if it is encoded again.
            if (shown == 0)
                shown = QChar::ReplacementCharacter;
        }
        *out++ = QChar(shown);
    }
    return text;
}

std::string TypedRscName(const QString &text, std::string_view boxName) {
    std::string bytes;
    const qsizetype i = EncodeCp1251(text, bytes);
    if (i < 0)
        return bytes;
    const QChar c = text.at(i);
    // Joins a pair so that the message names the whole character, U+1F600 rather than its half
    // U+D83D.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        const char32_t codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
        throw EEncodingError(Unencodable(boxName, text.mid(i, 2), codePoint));
    }
    throw EEncodingError(Unencodable(boxName, QString(c), c.unicode()));
}

// Applies the same test as TypedRscName without throwing. Empty text is encodable and gives an
// empty string, not nullopt.
std::optional<std::string> EncodableRscName(const QString &text) {
    std::string bytes;
    if (EncodeCp1251(text, bytes) >= 0)
        return std::nullopt;
    return bytes;
}

QString ShownPlainText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ShownMessage(const std::exception &error) {
    // The pointer form of the cast gives null for other exceptions, whose what() is then read like
    // a file name, keeping undecodable bytes distinct.
    const auto *composed = dynamic_cast<const EComposedError *>(&error);
    if (!composed)
        return ShownFileName(error.what());
    QString text;
    // Each piece is decoded by its own kind, because Windows-1251 letters read as UTF-8 would
    // mostly turn into escaped bytes.
    for (const TTextPiece &piece : composed->Pieces())
        text += piece.kind == TTextKind::RscName ? ShownRscName(piece.bytes)
                                                 : ShownFileName(piece.bytes);
    return text;
}
