#pragma once

// UTF-8, as file names on Linux are encoded: decoding one sequence at a time, strictly, so
// that bytes which are no valid UTF-8 can be told apart and kept as they are.

#include <cstddef>
#include <string>
#include <string_view>

struct TUtf8Sequence {
    char32_t codePoint;
    std::size_t length; // 0: the bytes at this place are no valid sequence
};

// The sequence that starts at text[i]. Overlong forms, surrogates, code points beyond
// U+10FFFF and sequences cut short are invalid.
constexpr TUtf8Sequence DecodeUtf8(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t codePoint = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07u, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (text.size() - i < length)
        return {0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char tail = byte(i + k);
        if ((tail & 0xC0u) != 0x80u)
            return {0, 0};
        codePoint = (codePoint << 6) | (tail & 0x3Fu);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {0, 0};
    return {codePoint, length};
}

inline void AppendUtf8(std::string &out, char32_t codePoint)
{
    const auto put = [&](unsigned value) { out += static_cast<char>(value); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}
