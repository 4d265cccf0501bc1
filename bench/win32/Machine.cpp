#include "Machine.h"

#include <windows.h>

#include <sstream>

namespace {

std::string Utf8Of(const wchar_t *wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

std::wstring WideOf(const std::string &utf8)
{
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

// The version that the system reports of itself; GetVersionEx would give what the
// manifest lets the program see, not what runs.
std::string WindowsVersion()
{
    using TGetVersion = LONG(WINAPI *)(OSVERSIONINFOW *);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    const auto getVersion = reinterpret_cast<TGetVersion>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!getVersion || getVersion(&info) != 0)
        return "Windows";
    std::ostringstream text;
    text << "Windows " << info.dwMajorVersion << '.' << info.dwMinorVersion << " build "
         << info.dwBuildNumber;
    return text.str();
}

// Under Wine, its version and the host's system, which Wine's ntdll tells; nothing on Windows.
std::string WineHost()
{
    using TWineVersion = const char *(CDECL *)();
    using THostVersion = void(CDECL *)(const char **, const char **);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto wineVersion = reinterpret_cast<TWineVersion>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")));
    if (!wineVersion)
        return {};
    std::string text = std::string(" under Wine ") + wineVersion();
    const auto hostVersion = reinterpret_cast<THostVersion>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_host_version")));
    if (hostVersion) {
        const char *system = nullptr, *release = nullptr;
        hostVersion(&system, &release);
        if (system && release)
            text += std::string(" on ") + system + ' ' + release;
    }
    return text;
}

// The file system of the volume that path lies on, as the system names it.
std::string FileSystemName(const std::string &path)
{
    wchar_t root[MAX_PATH] = {};
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(WideOf(path).c_str(), root, MAX_PATH) ||
        !GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
        return "unknown";
    return Utf8Of(name);
}

} // namespace

std::string MachineDescription(const std::string &scratch)
{
    SYSTEM_INFO system = {};
    GetNativeSystemInfo(&system);
    std::ostringstream line;
    const std::string wine = WineHost();
    line << system.dwNumberOfProcessors << " processors, " << WindowsVersion() << wine << ", ";
    // Wine names every drive NTFS, whatever Linux keeps the files on; bench/run says which.
    if (wine.empty())
        line << FileSystemName(scratch) << ' ';
    line << "at " << scratch;
    return line.str();
}

bool DropFileCaches() { return false; }
