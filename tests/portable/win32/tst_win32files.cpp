// The Windows file services where Windows differs: sharing, attributes, drive roots, long and
// non-ASCII paths, the UTF-16 conversions and the language of the system's error text.

#include "Fixtures.h"
#include "TestWideText.h"

#include "mapfile/RscField.h"
#include "maplist/Passes.h"
#include "platform/Errors.h"
#include "platform/FileItems.h"
#include "platform/Files.h"
#include "platform/Search.h"
#include "WideText.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using TNames = std::vector<std::string>;

// The expected message takes its ending from SystemErrorText too, so the comparisons hold in
// whatever language the system speaks. The last test case checks that text by itself.
std::string OpenFailure(const std::string &path, DWORD error)
{
    return "Cannot open file \"" + path + "\". " + SystemErrorText(static_cast<int>(error));
}

// A failed call gives INVALID_FILE_ATTRIBUTES, which has every bit set, so a test for a single bit
// would succeed on it.
DWORD Attributes(const std::string &path) { return GetFileAttributesW(Wide(path).c_str()); }

void SetAttributes(const std::string &path, DWORD attributes)
{
    REQUIRE(SetFileAttributesW(Wide(path).c_str(), attributes));
}

// Owns one handle and closes it at the end of the scope. Copying is ruled out because two owners
// would close the same handle twice.
class THandle {
public:
    explicit THandle(HANDLE handle)
        : handle_(handle)
    {
    }
    ~THandle() { Close(); }
    THandle(const THandle &) = delete;
    THandle &operator=(const THandle &) = delete;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, other calls as null; both count as not
    // open.
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    void Close()
    {
        if (IsOpen())
            CloseHandle(handle_);
        // Marks the handle as gone, so that the destructor does not close it again after an
        // explicit Close.
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// Expects the helper in the test program's own directory: "C:\b\tests.exe" gives
// "C:\b\maprsc_holdfile.exe".
std::wstring HelperProgram()
{
    std::wstring self(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    // The length leaves out the terminator, so the unused rest of the buffer is cut off before the
    // search for the last backslash.
    self.resize(length);
    return self.substr(0, self.find_last_of(L'\\') + 1) + L"maprsc_holdfile.exe";
}

// The helper process, started with arguments; its standard input and output are pipes.
class TChild {
public:
    explicit TChild(const std::wstring &arguments)
    {
        // The TRUE makes both ends of each pipe inheritable, which the child needs for its own
        // ends.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE childIn = nullptr, childOut = nullptr;
        REQUIRE(CreatePipe(&childIn, &toChild_, &inherit, 0));
        REQUIRE(CreatePipe(&fromChild_, &childOut, &inherit, 0));
        // The child must not inherit this process's ends. If it held the writing end of its own
        // standard input, closing toChild_ would never end that input, and the child would wait
        // for ever.
        SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        // Without this flag the three handles below are ignored.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childIn;
        startup.hStdOutput = childOut;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        const std::wstring program = HelperProgram();
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        PROCESS_INFORMATION process = {};
        // Handles pass to the child only because the inherit argument is TRUE.
        const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                                            TRUE, 0, nullptr, nullptr, &startup, &process);
        // The child has its own copies by now. Were childOut kept open here, the read in Answer
        // would never see the end of the pipe if the child died without writing. Both are closed
        // before the check, so a failed start does not leak them.
        CloseHandle(childIn);
        CloseHandle(childOut);
        REQUIRE_MESSAGE(started, "cannot start the helper process, error ", GetLastError());
        CloseHandle(process.hThread);
        process_ = process.hProcess;
    }
    // Releasing the input lets the child finish, but nothing here waits for that. A test that
    // needs the file free must call ExitCode first.
    ~TChild()
    {
        Release();
        if (process_)
            CloseHandle(process_);
        CloseHandle(fromChild_);
    }
    TChild(const TChild &) = delete;
    TChild &operator=(const TChild &) = delete;

    // Blocks until the child has written its byte. The child writes only after its attempt to open
    // the file, so a '1' means that the file is already held. A '?' means that the child ended
    // without answering.
    char Answer()
    {
        char answer = '?';
        DWORD got = 0;
        ReadFile(fromChild_, &answer, 1, &got, nullptr);
        return answer;
    }
    // Ends the child's standard input, and so its hold.
    void Release()
    {
        // ExitCode and the destructor both call this, so a second call must do nothing.
        if (toChild_) {
            CloseHandle(toChild_);
            toChild_ = nullptr;
        }
    }
    DWORD ExitCode()
    {
        // A holding child ends only once its input does; without this the wait below would run its
        // full 30 seconds and fail.
        Release();
        REQUIRE(WaitForSingleObject(process_, 30000) == WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE toChild_ = nullptr;
    HANDLE fromChild_ = nullptr;
    HANDLE process_ = nullptr;
};

// The quotes keep a path with spaces as one argument, which the helper's count of arguments relies
// on.
std::wstring Quoted(const std::string &path) { return L"\"" + Wide(path) + L"\""; }

} // namespace

TEST_CASE("another handle in this process keeps the stream out, whatever it shares")
{
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "a.map", "old");
    const std::string before = ReadWholeFile(path);
    struct Case {
        DWORD access;
        DWORD share;
    };
    const DWORD everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The cases go from a reader that shares nothing to a handle without read or write access,
    // which takes no part in the sharing check.
    for (const Case c : {Case{GENERIC_READ, 0}, Case{GENERIC_READ, everything},
                         Case{GENERIC_READ | GENERIC_WRITE, everything}, Case{0, everything}}) {
        CAPTURE(c.access);
        CAPTURE(c.share);
        THandle other(CreateFileW(Wide(path).c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        REQUIRE(other.IsOpen());
        if (c.access == 0) {
            // A handle that may neither read nor write (as for a file's attributes) leaves
            // the file free.
            CHECK(ReadRscName(path) == "old");
            continue;
        }
        // The other handle's own sharing does not help: a reader that shares everything is still
        // refused, because the stream's open does not share reading.
        CHECK(MessageOf([&] { ReadRscName(path); }) == OpenFailure(path, ERROR_SHARING_VIOLATION));
        CHECK(MessageOf([&] { WriteRscName(path, "new"); }) ==
              OpenFailure(path, ERROR_SHARING_VIOLATION));
    }
    // The refused writes must not have touched a byte.
    CHECK(ReadWholeFile(path) == before);

    // Ours, in turn, keeps out even an open that shares everything.
    {
        // The block ends the stream's life, so that the read after it finds the file free again.
        TFileStream ours(path, TFileAccess::Read);
        THandle other(CreateFileW(Wide(path).c_str(), GENERIC_READ, everything, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        CHECK_FALSE(other.IsOpen());
        CHECK(GetLastError() == ERROR_SHARING_VIOLATION);
    }
    CHECK(ReadRscName(path) == "old");
}

TEST_CASE("another process holding the file open makes the open fail with the sharing violation")
{
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "held.map", "old");
    const std::string before = ReadWholeFile(path);
    {
        TChild holder(Quoted(path));
        // Waiting for the answer comes first: until the child has opened the file, the reads below
        // could succeed.
        REQUIRE(holder.Answer() == '1');
        CHECK(MessageOf([&] { ReadRscName(path); }) == OpenFailure(path, ERROR_SHARING_VIOLATION));
        CHECK(MessageOf([&] { WriteRscName(path, "new"); }) ==
              OpenFailure(path, ERROR_SHARING_VIOLATION));
        // This ends the hold and waits for the process to exit, so the file is surely free for the
        // write after the block.
        CHECK(holder.ExitCode() == 0);
    }
    CHECK(ReadWholeFile(path) == before);
    WriteRscName(path, "new");
    CHECK(ReadRscName(path) == "new");

    // And a stream of ours keeps the other process out while it is open.
    {
        TFileStream ours(path, TFileAccess::ReadWrite);
        TChild opener(L"--try " + Quoted(path));
        // With --try the exit code is the error of the child's own open, so this sees the refusal
        // from the other side.
        CHECK(opener.ExitCode() == ERROR_SHARING_VIOLATION);
    }
    // The stream has been closed by now, so the same command succeeds.
    TChild opener(L"--try " + Quoted(path));
    CHECK(opener.ExitCode() == 0);
}

TEST_CASE("the read-only attribute refuses writing with access denied, and reading goes on")
{
    if (!ReadOnlyHolds()) {
        MESSAGE("left out: this Wine's server writes read-only files (see scripts/wine-run)");
        return;
    }
    TTempDirectory dir;
    const std::string path = MakeNamedMap(dir / "ro.map", "old");
    const std::string before = ReadWholeFile(path);
    SetAttributes(path, FILE_ATTRIBUTE_READONLY);
    CHECK(ReadRscName(path) == "old");
    CHECK(MessageOf([&] { WriteRscName(path, "new"); }) == OpenFailure(path, ERROR_ACCESS_DENIED));
    // Replacing also needs write access, so it is refused at the open although the old name
    // matches.
    CHECK(MessageOf([&] { ReplaceRscName(path, "old", "new"); }) ==
          OpenFailure(path, ERROR_ACCESS_DENIED));
    CHECK(ReadWholeFile(path) == before);
    // Windows refuses to delete a read-only file, so the attribute is taken off before the
    // temporary directory goes.
    SetAttributes(path, FILE_ATTRIBUTE_NORMAL);

    // A directory is no file to open.
    MakeDirectory(dir / "dir.map");
    // CreateFileW answers a directory with access denied, the same code as for writing a read-only
    // file.
    CHECK(MessageOf([&] { ReadRscName(dir / "dir.map"); }) ==
          OpenFailure(dir / "dir.map", ERROR_ACCESS_DENIED));
}

TEST_CASE("files and directories with the hidden or system attribute are left out")
{
    TTempDirectory dir;
    struct Case {
        const char *name;
        DWORD attributes;
    };
    // Only hidden and system should keep a file out; read-only and archive should not. Of the
    // seven, three are to be found.
    const Case files[] = {
        {"normal.map", FILE_ATTRIBUTE_NORMAL},
        {"hidden.map", FILE_ATTRIBUTE_HIDDEN},
        {"system.sit", FILE_ATTRIBUTE_SYSTEM},
        {"both.map", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"readonly.map", FILE_ATTRIBUTE_READONLY},
        {"archived.sit", FILE_ATTRIBUTE_ARCHIVE},
        {"hiddenro.sit", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
    };
    for (const Case &c : files) {
        // For hiddenro.sit others is HIDDEN, so it is set first and the full pair follows. For
        // readonly.map others is 0 and for both.map it equals the whole value, so these take a
        // single call.
        MakeNamedMap(dir / c.name, "r");
        // Read-only last: Wine, for an ordinary user, stores no other attribute on a file
        // that it has made read-only, as it then may no longer write the file's extended
        // attribute.
        if (const DWORD others = c.attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
            others != 0 && others != c.attributes)
            SetAttributes(dir / c.name, others);
        SetAttributes(dir / c.name, c.attributes);
    }
    const Case directories[] = {
        {"plain", FILE_ATTRIBUTE_DIRECTORY},
        {"hiddendir", FILE_ATTRIBUTE_HIDDEN},
        {"systemdir", FILE_ATTRIBUTE_SYSTEM},
    };
    for (const Case &c : directories) {
        MakeDirectory(dir / c.name);
        // FILE_ATTRIBUTE_DIRECTORY stands in the table for "nothing to set", as SetFileAttributesW
        // cannot set it.
        if (c.attributes != FILE_ATTRIBUTE_DIRECTORY)
            SetAttributes(dir / c.name, c.attributes);
    }
    // Wine keeps these attributes in an extended attribute of the Linux file: every file must
    // hold what it was given, or the search is not what is tried here.
    constexpr DWORD kLeftOut = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const Case &c : files) {
        // Only the two bits that matter are compared, since the file system may add others, such
        // as archive, by itself.
        if ((Attributes(dir / c.name) & kLeftOut) != (c.attributes & kLeftOut)) {
            SkipRun(std::string("the file system under the temporary directory does not keep "
                                "the hidden and system attributes of ") +
                    c.name + " (under Wine it needs user extended attributes)");
            for (const Case &other : files)
                SetAttributes(dir / other.name, FILE_ATTRIBUTE_NORMAL);
            return;
        }
    }

    // The names come sorted and not in the order of creation, with the matches of both patterns in
    // one list.
    CHECK(FindFiles(dir.Path(), "*.map;*.sit") == TNames{"archived.sit", "normal.map", "readonly.map"});
    CHECK(FindSubdirectories(dir.Path()) == TNames{"plain"});

    TFileItems items;
    items.Assign(dir.Path(), FindFiles(dir.Path(), "*.map;*.sit"));
    RunDecorationPass(items);
    // Index 2 is readonly.map in the sorted list. Its decoration shows that the pass can read a
    // read-only file.
    CHECK(items.Strings(2) == "readonly.map \\ r");
    // The two files that are still read-only are made deletable again.
    SetAttributes(dir / "readonly.map", FILE_ATTRIBUTE_NORMAL);
    SetAttributes(dir / "hiddenro.sit", FILE_ATTRIBUTE_NORMAL);
}

TEST_CASE("a drive's root gives paths with two backslashes, which open")
{
    const char *drive = std::getenv("MAPRSC_TEST_DRIVE");
    if (!drive || !*drive) {
        SkipRun("MAPRSC_TEST_DRIVE names no drive whose root the test may write (under ctest "
                "the wine_prefix fixture maps one)");
        return;
    }
    // The root keeps its own backslash and PathIn adds another, so for a drive "X:" the full path
    // is "X:\\a.map" with both of them.
    const std::string root = std::string(drive) + "\\";
    // Other runs may share the drive: names of this process's own.
    const std::string stem = "root-" + std::to_string(GetCurrentProcessId()) + "-";
    const std::string a = stem + "a.map", b = stem + "b.sit", gone = stem + "gone.map";
    MakeNamedMap(root + a, "alpha");
    MakeNamedMap(root + b, "beta");

    TNames found = FindFiles(root, "*.map;*.sit");
    // Files that other runs have put on the drive would break the exact comparison below, so only
    // names with this process's stem stay.
    std::erase_if(found, [&](const std::string &name) { return !name.starts_with(stem); });
    CHECK(found == TNames{a, b});
    CHECK(PathIn(root, a) == root + "\\" + a);

    // The missing file goes last, so that the pass has two good entries behind it when it fails.
    found.push_back(gone);
    TFileItems items;
    items.Assign(root, found);
    const std::string message = MessageOf([&] { RunDecorationPass(items); });
    CHECK(message == OpenFailure(root + "\\" + gone, ERROR_FILE_NOT_FOUND));
    // The entries read before the failure keep their decoration.
    CHECK(items.Strings(0) == a + " \\ alpha");
    CHECK(items.Strings(1) == b + " \\ beta");

    // Only the file whose name is "alpha" changes; "beta" does not match and stays.
    RunRenamePass(items, "alpha", "gamma");
    CHECK(ReadRscName(root + a) == "gamma");
    CHECK(ReadRscName(root + b) == "beta");
    // These files lie outside any temporary directory, so the test removes them itself.
    DeleteFileW(Wide(root + a).c_str());
    DeleteFileW(Wide(root + b).c_str());
}

TEST_CASE("paths longer than 260 characters open, list and show in messages")
{
    TTempDirectory dir;
    std::string deep = dir.Path();
    std::vector<std::string> made;
    // Each round adds 62 characters while the number has one digit: a backslash, 60 letters and
    // the digit. The loop stops at 300 or more, well past the 260 of a plain path.
    while (deep.size() < 300) {
        deep += "\\" + std::string(60, 'd') + std::to_string(made.size());
        // The prefix lifts the length limit of the plain form. The test adds it by hand, so the
        // setup does not depend on SystemPath, which has its own test below.
        REQUIRE(CreateDirectoryW((L"\\\\?\\" + Wide(deep)).c_str(), nullptr));
        made.push_back(deep);
    }
    const std::string file = deep + "\\deep.map";
    {
        // The handle shares nothing, so the block has to close it before the file is searched for
        // and read.
        THandle out(CreateFileW((L"\\\\?\\" + Wide(file)).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        REQUIRE(out.IsOpen());
        // The s suffix keeps the zero byte at the end, which a plain literal would lose on its way
        // into a std::string.
        const std::string bytes = MapBytes("deep.rsc\0"s);
        DWORD written = 0;
        REQUIRE(WriteFile(out.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }
    CHECK(file.size() > 300);
    CHECK(FindFiles(deep, "*.map;*.sit") == TNames{"deep.map"});
    // The last but one directory is the parent of the deepest, so its listing holds just the
    // deepest one's last part.
    CHECK(FindSubdirectories(made[made.size() - 2]) ==
          TNames{made.back().substr(made.back().find_last_of('\\') + 1)});
    CHECK(ReadRscName(file) == "deep");
    WriteRscName(file, "deeper");
    CHECK(ReadRscName(file) == "deeper");
    // A doubled separator, as at a root, still names the file.
    CHECK(ReadRscName(deep + "\\\\deep.map") == "deeper");
    const std::string missing = deep + "\\missing.map";
    CHECK(MessageOf([&] { ReadRscName(missing); }) == OpenFailure(missing, ERROR_FILE_NOT_FOUND));

    CHECK(DeleteFileW((L"\\\\?\\" + Wide(file)).c_str()));
    // Deepest first, as a directory must be empty to be removed.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        CHECK(RemoveDirectoryW((L"\\\\?\\" + Wide(*it)).c_str()));
}

TEST_CASE("non-ASCII file names are found, opened and named as UTF-8, whatever the code page")
{
    TTempDirectory dir;
    // The second literal is split after \xA7 because a hex escape takes in every hex digit that
    // follows, and the "e" would be one. The last name is a four-byte sequence, which needs a
    // surrogate pair in UTF-16.
    const TNames names = {"\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0 \xD0\x96.map", // Карта Ж
                          "\xC3\x96l\xC3\xA7" "ek-\xC3\xA9.sit",                      // Ölçek-é
                          "\xE5\x9C\xB0\xE5\x9B\xBE.map",                             // 地图
                          "\xF0\x9F\x97\xBA.map"};                                    // a map emoji
    // The Rsc name is the same in each file and is not valid UTF-8, so it survives only if it is
    // passed on as raw bytes while the file names are converted.
    for (const std::string &name : names)
        MakeNamedMap(dir / name, "\xCA\xE0\xF0\xF2\xE0"); // "Карта" in Windows-1251

    TNames found = FindFiles(dir.Path(), "*.map;*.sit");
    TNames sorted = names;
    // The expected order comes from SortFileNames, so this checks that the search sorts in the
    // same way.
    SortFileNames(sorted);
    CHECK(found == sorted);
    for (const std::string &name : found) {
        CAPTURE(name);
        CHECK(Attributes(dir / name) != INVALID_FILE_ATTRIBUTES);
        CHECK(ReadRscName(dir / name) == "\xCA\xE0\xF0\xF2\xE0");
    }
    WriteRscName(dir / names[0], "\xED\xEE\xE2\xE0\xFF"); // "новая"
    // The written name must reach the file byte for byte, followed by its extension and the zero
    // byte.
    CHECK(ReadWholeFile(dir / names[0]) == MapBytes("\xED\xEE\xE2\xE0\xFF.rsc\0"s));

    const std::string missing = dir / "\xD0\x9D\xD0\xB5\xD1\x82.map"; // Нет
    CHECK(MessageOf([&] { ReadRscName(missing); }) == OpenFailure(missing, ERROR_FILE_NOT_FOUND));
}

TEST_CASE("names go between UTF-8 and UTF-16 and back unchanged")
{
    struct Case {
        const char *what;
        std::string utf8;
        std::wstring utf16;
    };
    // A lone surrogate has no valid UTF-8 form, yet a Windows file name may hold one. It is
    // written as the three bytes its value would give, U+D800 as ED A0 80, so that such a name
    // survives the way there and back.
    const Case cases[] = {
        {"ASCII", "a.map", L"a.map"},
        {"Cyrillic", "\xD0\x96.map", L"\x0416.map"},
        {"three bytes", "\xE5\x9C\xB0", L"\x5730"},
        {"a pair of surrogates", "\xF0\x9F\x97\xBA", L"\xD83D\xDDFA"},
        {"a lone high surrogate", "a\xED\xA0\x80z", std::wstring{L'a', wchar_t(0xD800), L'z'}},
        {"a lone low surrogate at the end", "a\xED\xBF\xBF", std::wstring{L'a', wchar_t(0xDFFF)}},
        {"empty", "", L""},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        CHECK(WideFromUtf8(c.utf8) == c.utf16);
        CHECK(Utf8FromWide(c.utf16) == c.utf8);
    }
    // Bytes that begin no sequence name no file: each becomes U+FFFD.
    CHECK(WideFromUtf8("a\xFF\xC0\x80z") == L"a\xFFFD\xFFFD\xFFFDz");
    // A sequence cut short gives one U+FFFD for each of its bytes, not one for the whole: E5 9C
    // gives two.
    CHECK(WideFromUtf8("\xE5\x9C") == L"\xFFFD\xFFFD");
}

TEST_CASE("a path too long for the plain form gets the long-path prefix, tidied")
{
    CHECK(SystemPath("C:\\maps\\a.map") == L"C:\\maps\\a.map");
    CHECK(SystemPath("C:\\\\a.map") == L"C:\\\\a.map"); // the system tidies a short one itself
    const std::string name(300, 'n');
    // The system takes a prefixed path literally, so the doubled backslash here and the ".." below
    // have to be resolved before the prefix goes on.
    CHECK(SystemPath("C:\\maps\\\\" + name) == L"\\\\?\\C:\\maps\\" + Wide(name));
    CHECK(SystemPath("C:\\maps\\x\\..\\" + name) == L"\\\\?\\C:\\maps\\" + Wide(name));
    // For a network path the two leading backslashes give way to the UNC form of the prefix.
    CHECK(SystemPath("\\\\server\\share\\" + name) == L"\\\\?\\UNC\\server\\share\\" + Wide(name));
    // A path that already has the prefix does not get a second one.
    CHECK(SystemPath("\\\\?\\C:\\" + name) == L"\\\\?\\C:\\" + Wide(name));
}

TEST_CASE("the system's error text is in the user's language, without its full stop")
{
    const DWORD errors[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                            ERROR_PATH_NOT_FOUND};
    for (const DWORD error : errors) {
        const std::string text = SystemErrorText(static_cast<int>(error));
        CAPTURE(text);
        REQUIRE(!text.empty());
        CHECK(std::string(" .\r\n\t").find(text.back()) == std::string::npos);
        // U+FFFD would show that the text was not valid UTF-8, as when bytes of the system's code
        // page come through unconverted.
        CHECK(Wide(text).find(L'\xFFFD') == std::wstring::npos);
    }

    // Says which language the run was set up for. When it is unset or has another value, the
    // checks above are all that apply.
    const char *language = std::getenv("MAPRSC_TEST_LANGUAGE");
    const std::string expected = language ? language : "";
    const LANGID ui = GetUserDefaultUILanguage();
    const std::string sharing = SystemErrorText(ERROR_SHARING_VIOLATION);
    if (expected == "ru") {
        // PRIMARYLANGID drops the regional part, so any variety of Russian will do. The code page
        // has to fit as well.
        if (GetACP() != 1251 || PRIMARYLANGID(ui) != LANG_RUSSIAN) {
            SkipRun("a Russian system is not to be had here: the code page is " +
                    std::to_string(GetACP()) + " and the language " + std::to_string(ui) +
                    " (under Wine: generate ru_RU.UTF-8, scripts/windows-dependencies.sh)");
            return;
        }
        // Cyrillic letters: UTF-8 sequences that begin with 0xD0 or 0xD1.
        CHECK(std::count_if(sharing.begin(), sharing.end(), [](char c) {
                  // Continuation bytes lie between 0x80 and 0xBF, so a letter is counted once, by
                  // its first byte.
                  return c == '\xD0' || c == '\xD1';
              }) >= 3);
    } else if (expected == "en") {
        // Unlike the Russian branch, a system that does not fit fails the test here and is not
        // skipped.
        CHECK(GetACP() == 1252);
        CHECK(PRIMARYLANGID(ui) == LANG_ENGLISH);
        // The cast matters where char is signed: a byte of 0x80 or more would be negative there
        // and pass the comparison.
        CHECK(std::all_of(sharing.begin(), sharing.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        // all_of also holds for an empty text or for one of digits alone, so at least one
        // lower-case letter is asked for too.
        CHECK(std::any_of(sharing.begin(), sharing.end(),
                          [](char c) { return (c >= 'a' && c <= 'z'); }));
    }
}
