#include "SystemFixtures.h"

#include "platform/Errors.h"

#include <windows.h>

#include <stdexcept>

int SystemError(TOpenFailure failure)
{
    switch (failure) {
    case TOpenFailure::Missing:
        return static_cast<int>(ERROR_FILE_NOT_FOUND);
    case TOpenFailure::MissingDirectory:
        return static_cast<int>(ERROR_PATH_NOT_FOUND);
    case TOpenFailure::Directory:
        // CreateFileW opens no directory without backup semantics.
        return static_cast<int>(ERROR_ACCESS_DENIED);
    case TOpenFailure::HeldOpen:
        return static_cast<int>(ERROR_SHARING_VIOLATION);
    case TOpenFailure::ReadOnly:
        return static_cast<int>(ERROR_ACCESS_DENIED);
    }
    throw std::logic_error("test fixture: no such open failure");
}

std::string OpenFailureText(const std::string &path, TOpenFailure failure)
{
    return "Cannot open file \"" + path + "\". " + SystemErrorText(SystemError(failure));
}

// The handle values that name an open handle, among the low ones: the system gives a
// process the lowest free values, so a test program's few handles all lie there. Probed one
// by one because Wine's GetProcessHandleCount always reports none.
int OpenFileCount()
{
    constexpr ULONG_PTR kHighest = 0x4000;
    int count = 0;
    for (ULONG_PTR value = 4; value < kHighest; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

std::string RootDirectory() { return "C:\\"; }
