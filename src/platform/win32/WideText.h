#pragma once

// Names inside the program are byte strings in UTF-8; the system's W functions take UTF-16.
// The conversions keep every name the system can hold: a lone surrogate, which NTFS allows in
// a name, goes to bytes and back as the three bytes that would encode it (the "WTF-8" way),
// so a file found by the search always opens by the name found.

#include <string>
#include <string_view>

// UTF-16 from UTF-8 (lone surrogates encoded as above accepted); a byte that begins no
// sequence becomes U+FFFD, which names no file that the search gave.
std::wstring WideFromUtf8(std::string_view text);

// UTF-8 from UTF-16, lone surrogates encoded as above.
std::string Utf8FromWide(std::wstring_view text);

// The UTF-16 path for the system's file functions. A path too long for the plain form (260
// characters and more) is made absolute and given the "\\?\" prefix, under which the system
// takes paths of up to 32,767 characters but no longer reads "." or ".." or a doubled "\".
std::wstring SystemPath(std::string_view path);

// UTF-16 of bytes in the system's ANSI code page (the code page of Rsc names), as the system
// decodes them.
std::wstring WideFromAnsi(std::string_view bytes);
