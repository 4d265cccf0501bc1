// A second process for the tests of the Windows file stream, so that "another process holds
// the file open" is a real other process:
//   maprsc_holdfile PATH        opens PATH sharing everything, as a viewer would, writes "1"
//                               to its standard output (or "0" when the open failed), and
//                               holds the file until its standard input ends;
//   maprsc_holdfile --try PATH  opens PATH sharing everything, closes it at once, and exits
//                               with GetLastError() of the open (0 when it opened).

#include <windows.h>

#include <cwchar>

namespace {

HANDLE OpenSharingEverything(const wchar_t *path)
{
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && std::wcscmp(argv[1], L"--try") == 0) {
        const HANDLE file = OpenSharingEverything(argv[2]);
        if (file == INVALID_HANDLE_VALUE)
            return static_cast<int>(GetLastError());
        CloseHandle(file);
        return 0;
    }
    if (argc != 2)
        return 100;
    const HANDLE file = OpenSharingEverything(argv[1]);
    const char answer = file == INVALID_HANDLE_VALUE ? '0' : '1';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &answer, 1, &written, nullptr);
    char ignored;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &ignored, 1, &got, nullptr) && got > 0) {
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return 0;
}
