/*
 * Converts names between UTF-8 and UTF-16 and shapes paths for the system's file functions. The
 * UTF-8 conversions work by hand, one code point at a time, which lets lone surrogates through;
 * ANSI bytes go to the system's own converter. SystemPath starts from WideFromUtf8 and does
 * further work only for long paths. Bad input is not reported here: malformed bytes turn into
 * U+FFFD, and a path that can't be made absolute comes back merely converted.
 */
#include "WideText.h"

#include <windows.h>

#include <cstdint>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void AppendCodePoint(std::wstring &out, std::uint32_t codePoint)
{
    if (codePoint < 0x10000) {
        out += static_cast<wchar_t>(codePoint);
        return;
    }
    // For U+1F600 the rest is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    codePoint -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
    out += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
}

// Surrogates are not refused: 0xD800 takes the three-byte branch and becomes ED A0 80, which
// WideFromUtf8 reads back as the same unit.
void AppendUtf8(std::string &out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

std::wstring WideFromUtf8(std::string_view text)
{
    std::wstring out;
    // Enough for any input, since no sequence yields more units than it has bytes: four bytes make
    // two units.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0, least = 0;
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF. Like
        // stray continuation bytes, they leave length at 0.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, codePoint = lead & 0x1Fu, least = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, codePoint = lead & 0x0Fu, least = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, codePoint = lead & 0x07u, least = 0x10000;
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = IsContinuation(next);
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // The least value catches overlong forms: E0 80 AF decodes to 0x2F, below 0x800. Only one
        // byte is skipped, so the other two are tried afresh and the result is three U+FFFD.
        if (!valid || codePoint < least || codePoint > 0x10FFFF) {
            out += kReplacement;
            ++i;
            continue;
        }
        AppendCodePoint(out, codePoint); // a surrogate's own bytes give that lone unit back
        i += length;
    }
    return out;
}

std::string Utf8FromWide(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
        if (IsHighSurrogate(unit) && i + 1 < text.size() &&
            IsLowSurrogate(static_cast<std::uint16_t>(text[i + 1]))) {
            // The increment consumes the low half too, so the loop does not meet it again as a
            // lone unit.
            const std::uint32_t low = static_cast<std::uint16_t>(text[++i]);
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::wstring SystemPath(std::string_view path)
{
    std::wstring wide = WideFromUtf8(path);
    if (wide.size() < MAX_PATH || wide.starts_with(L"\\\\?\\"))
        return wide;

    // The prefix turns off the system's tidying of the path, so it is done here first.
    std::wstring full(wide.size() + 1, L'\0');
    for (;;) {
        const DWORD needed =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (needed == 0)
            return wide; // the open or search reports what is wrong with it
        // On success the count leaves out the terminating zero, so it is below the buffer's size;
        // when the buffer is too small the count includes it and serves as the next size.
        if (needed < full.size()) {
            full.resize(needed);
            break;
        }
        full.resize(needed);
    }
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        return full;
    // A network path \\server\share\a becomes \\?\UNC\server\share\a, its own two leading
    // backslashes dropped.
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring WideFromAnsi(std::string_view bytes)
{
    // The system's converter treats a size of zero as an error, so empty input is answered here.
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
    return wide;
}
