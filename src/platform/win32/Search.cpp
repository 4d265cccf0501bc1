#include "platform/Search.h"

#include "platform/Errors.h"
#include "WideText.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr DWORD kLeftOut = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

int ErrorNumber(DWORD error) { return static_cast<int>(error); }

// The search pattern for mask in directory: a root ("C:\") ends in "\" already.
std::wstring Pattern(const std::string &directory, std::string_view mask)
{
    std::string pattern = directory;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/')
        pattern += '\\';
    pattern += mask;
    return SystemPath(pattern);
}

struct TSearch {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~TSearch()
    {
        if (handle != INVALID_HANDLE_VALUE)
            FindClose(handle);
    }
};

// Calls found(data) for every entry that the system's search for mask in directory gives.
// A search that finds nothing is no error; a directory that can't be read is.
template <typename Found>
void Search(const std::string &directory, std::string_view mask, Found found)
{
    WIN32_FIND_DATAW data;
    TSearch search;
    // Basic information leaves out the 8.3 name, which nothing here uses; the large fetch
    // takes a directory of thousands of sheets in fewer calls.
    search.handle = FindFirstFileExW(Pattern(directory, mask).c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search.handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
            throw EDirectoryError(directory, ErrorNumber(error));
        // Nothing matched; that is an answer only from a directory that is there.
        const DWORD attributes = GetFileAttributesW(SystemPath(directory).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            error = GetLastError();
        else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            error = ERROR_DIRECTORY;
        else
            return;
        throw EDirectoryError(directory, ErrorNumber(error));
    }
    do
        found(data);
    while (FindNextFileW(search.handle, &data));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES)
        throw EDirectoryError(directory, ErrorNumber(error));
}

void SortUnique(std::vector<std::string> &names)
{
    SortFileNames(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

} // namespace

std::vector<std::string> FindFiles(const std::string &directory, std::string_view maskText)
{
    std::vector<std::string> names;
    for (const std::string_view mask : SplitMasks(maskText)) {
        Search(directory, mask, [&](const WIN32_FIND_DATAW &data) {
            if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | kLeftOut))
                return;
            // Where 8.3 names are made, the system's search matches them as well: "*.map" finds
            // "x.mapx" by its short name "X~1.MAP". Only a file whose own name matches counts.
            std::string name = Utf8FromWide(data.cFileName);
            if (MatchesMask(name, mask))
                names.push_back(std::move(name));
        });
    }
    // Two masks may find the same file.
    SortUnique(names);
    return names;
}

std::vector<std::string> FindSubdirectories(const std::string &directory)
{
    std::vector<std::string> names;
    Search(directory, "*", [&](const WIN32_FIND_DATAW &data) {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (data.dwFileAttributes & kLeftOut))
            return;
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..")
            return;
        names.push_back(Utf8FromWide(name));
    });
    SortFileNames(names);
    return names;
}

int ListingError(const std::string &directory)
{
    WIN32_FIND_DATAW data;
    const HANDLE handle = FindFirstFileExW(Pattern(directory, "*").c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (handle != INVALID_HANDLE_VALUE) {
        FindClose(handle);
        return 0;
    }
    const DWORD error = GetLastError();
    // An empty root has not even "." to give.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
        return ErrorNumber(error);
    const DWORD attributes = GetFileAttributesW(SystemPath(directory).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ErrorNumber(GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ErrorNumber(ERROR_DIRECTORY);
}

std::string WorkingDirectory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
        if (length == 0)
            throw EDirectoryError(".", ErrorNumber(GetLastError()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length); // the size needed, the terminating zero included
    }
    return Utf8FromWide(path);
}
