#include "platform/Errors.h"

#include "WideText.h"

#include <windows.h>

#include <string>

std::string SystemErrorText(int error)
{
    const auto code = static_cast<DWORD>(error);
    wchar_t *buffer = nullptr;
    // Language 0: the system's own order, which begins with the user's language.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0,
                                        nullptr);
    if (length == 0 || buffer == nullptr)
        return "System error " + std::to_string(code);

    std::wstring_view text(buffer, length);
    // The system's texts end in a full stop and a line break, which the message that holds
    // the text puts back where it wants them.
    while (!text.empty() && (text.back() == L'.' || text.back() == L' ' || text.back() == L'\r' ||
                             text.back() == L'\n' || text.back() == L'\t'))
        text.remove_suffix(1);
    std::string utf8 = Utf8FromWide(text);
    LocalFree(buffer);
    return utf8;
}
