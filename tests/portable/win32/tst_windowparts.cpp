// The window's parts for people, on its real controls in this process: what assistive
// technology is told, the tooltips of rows drawn cut short, the progress bar of a long pass,
// and the folder icons of the tree. The window is made in a directory of its own, as the
// program makes it at start-up, and looked at through the system's own interfaces.

#include "AccessibleObject.h"
#include "Fixtures.h"
#include "ScreenDpi.h"
#include "TestWideText.h"

#include "MessageLoop.h"
#include "maplist/PassMonitor.h"
#include "ui/uMainUnit.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

HWND Hwnd(const TControl *control) {
    return static_cast<HWND>(control->hwnd_);
}

std::string TextOf(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return Narrow(text);
}

// Whatever the window has been sent or posted, and the handlers that it queued.
void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == kRunQueuedMessage)
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    RunQueued();
}

const std::string kLongMapName =
    "the map sheet whose name is far too long for the list to show it whole, N-37-121-B.map";
const std::string kLongDirectoryName =
    "a directory whose name is far too long for the tree to show it whole";

// The window opened, as at start-up, in a directory of two map files, one of them with a
// long name, and two subdirectories, one of them with a long name.
class TOpenWindow {
public:
    TOpenWindow() {
        MakeNamedMap(directory_ / "a.map", "OLD");
        MakeNamedMap(directory_ / kLongMapName, "OLDER");
        MakeDirectory(directory_ / "sub");
        MakeDirectory(directory_ / kLongDirectoryName);
        GetCurrentDirectoryW(MAX_PATH, before_);
        REQUIRE(SetCurrentDirectoryW(Wide(directory_.Path()).c_str()));
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        form_ = std::make_unique<TForm1>();
        SetMainWindow(form_->hwnd_);
        ShowWindow(Hwnd(form_.get()), SW_SHOWNORMAL);
        UpdateWindow(Hwnd(form_.get()));
        Pump();
    }

    ~TOpenWindow() {
        SetMainWindow(nullptr);
        form_.reset();
        Pump();
        CoUninitialize();
        SetCurrentDirectoryW(before_);
    }

    TOpenWindow(const TOpenWindow &) = delete;
    TOpenWindow &operator=(const TOpenWindow &) = delete;

    TForm1 &Form() { return *form_; }
    const std::string &Directory() const { return directory_.Path(); }

private:
    TTempDirectory directory_;
    wchar_t before_[MAX_PATH] = {};
    std::unique_ptr<TForm1> form_;
};

// --- captions at each dpi -------------------------------------------------------------------

// The place of window within its parent's client area.
RECT PlaceInParent(HWND window) {
    RECT place;
    GetWindowRect(window, &place);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT *>(&place), 2);
    return place;
}

// How wide window's caption is drawn in the window's own font.
int CaptionWidth(HWND window) {
    wchar_t text[256] = {};
    const int length = GetWindowTextW(window, text, 256);
    const HDC dc = GetDC(window);
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    SIZE extent = {};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SelectObject(dc, before);
    ReleaseDC(window, dc);
    return extent.cx;
}

// Set in the copy of this program that a case starts at another dpi: the dpi it is to see.
constexpr const char *kCaptionDpi = "MAPRSC_TEST_CAPTION_DPI";
// And the file that the copy makes once the case runs there.
constexpr const char *kCaseRan = "MAPRSC_TEST_CASE_RAN";

// Runs this program's case named name again in a process of its own, which sees the screen
// at dpi: its exit code, or -1 when the case did not run there (its name matched none).
DWORD RunCaseAtDpi(const char *name, DWORD dpi) {
    const TScreenDpi screen(dpi);
    TTempDirectory marks;
    const std::wstring ran = Wide(marks / "ran");
    SetEnvironmentVariableW(Wide(kCaseRan).c_str(), ran.c_str());
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" \"--test-case=" + Wide(name) + L"\"";
    SetEnvironmentVariableW(Wide(kCaptionDpi).c_str(), std::to_wstring(dpi).c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableW(Wide(kCaptionDpi).c_str(), nullptr);
    REQUIRE(started);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SetEnvironmentVariableW(Wide(kCaseRan).c_str(), nullptr);
    return GetFileAttributesW(ran.c_str()) == INVALID_FILE_ATTRIBUTES ? DWORD(-1) : code;
}

// In the copy, notes that the case has begun to run.
void NoteCaseRan() {
    if (const char *ran = std::getenv(kCaseRan))
        WriteWholeFile(ran, "");
}

TEST_CASE("every caption fits its control at each dpi") {
    const char *asked = std::getenv(kCaptionDpi);
    if (!asked) {
        for (const DWORD dpi : {96u, 120u, 144u, 192u}) {
            INFO("at ", dpi, " dpi");
            CHECK(RunCaseAtDpi("every caption fits its control at each dpi", dpi) == 0);
        }
        return;
    }
    // In the copy started at that dpi.
    NoteCaseRan();
    const int dpi = std::atoi(asked);
    TOpenWindow window;
    TForm1 &form = window.Form();
    REQUIRE(form.dpi_ == dpi);
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
    // A label's caption ends before the box it labels, with room between them.
    for (const auto &[label, box] :
         {std::pair{form.Label1, form._rsc}, {form.Label2, form._newRsc}}) {
        INFO(TextOf(Hwnd(label)));
        const RECT labelPlace = PlaceInParent(Hwnd(label));
        const RECT boxPlace = PlaceInParent(Hwnd(box));
        const int width = CaptionWidth(Hwnd(label));
        CHECK(labelPlace.left + width + scaled(2) <= boxPlace.left);
    }
    // The button's caption lies inside its border, clear of the focus rectangle drawn within.
    const HWND button = Hwnd(form.Replace);
    RECT client;
    GetClientRect(button, &client);
    INFO(TextOf(button));
    CHECK(CaptionWidth(button) + 2 * scaled(3) <= client.right);
}

// --- what assistive technology is told ------------------------------------------------------

std::string ListText(HWND list, int index) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const LRESULT got = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return Narrow(text);
}

TEST_CASE("assistive technology gets each control's name and role") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const std::string drive = TextOf(Hwnd(form._Drive));
    REQUIRE(!drive.empty());
    struct TCase {
        const TControl *control;
        const char *name; // nullptr: not checked
        long role;
    };
    const TCase cases[] = {
        {&form, "Form1", ROLE_SYSTEM_CLIENT},
        {form.Panel1, nullptr, ROLE_SYSTEM_PANE},
        {form.Panel2, nullptr, ROLE_SYSTEM_PANE},
        {form._MapList, "Map files", ROLE_SYSTEM_LIST},
        {form._Drive, "Drive", ROLE_SYSTEM_COMBOBOX},
        {form._DirList, "Directories", ROLE_SYSTEM_OUTLINE},
        {form.Label1, "Old Rsc Name", ROLE_SYSTEM_STATICTEXT},
        {form._rsc, "Old Rsc Name", ROLE_SYSTEM_TEXT},
        {form._newRsc, "New Rsc Name", ROLE_SYSTEM_TEXT},
        {form.Replace, "Переименовать", ROLE_SYSTEM_PUSHBUTTON},
        {form._Status, "Open a directory to read the Rsc names", ROLE_SYSTEM_STATUSBAR},
    };
    for (const TCase &c : cases) {
        INFO(c.control->name_);
        const TAccessibleObject object(Hwnd(c.control));
        if (c.name)
            CHECK(object.Name() == c.name);
        CHECK(object.Role() == c.role);
    }
    // The drive box names itself and shows its drive as its value; the map list says that
    // several of its entries can be selected.
    CHECK(TAccessibleObject(Hwnd(form._Drive)).Value() == drive);
    const long listState = TAccessibleObject(Hwnd(form._MapList)).State();
    CHECK((listState & STATE_SYSTEM_MULTISELECTABLE) != 0);
    CHECK((listState & STATE_SYSTEM_EXTSELECTABLE) != 0);
}

TEST_CASE("each entry of the map list is a row named by its text, as it changes") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const HWND list = Hwnd(form._MapList);
    const auto rowsAreTheEntries = [&](const std::vector<std::string> &entries) {
        const TAccessibleObject object(list);
        REQUIRE(object.ChildCount() == static_cast<long>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const long id = static_cast<long>(i) + 1;
            INFO("row ", id);
            CHECK(object.Name(id) == entries[i]);
            CHECK(ListText(list, static_cast<int>(i)) == entries[i]);
            CHECK(object.Role(id) == ROLE_SYSTEM_LISTITEM);
        }
        // No row past the last.
        CHECK(object.Name(static_cast<long>(entries.size()) + 1) == "<none>");
    };
    rowsAreTheEntries({"a.map", kLongMapName});
    form._DirListChange();
    rowsAreTheEntries({"a.map \\ OLD", kLongMapName + " \\ OLDER"});

    // The selection as a screen reader reads and sets it, checked against the list's own.
    const TAccessibleObject object(list);
    const auto selectedIds = [&object] {
        VARIANT selection;
        VariantInit(&selection);
        std::vector<long> ids;
        const HRESULT got = object.object->get_accSelection(&selection);
        if (got == S_OK && selection.vt == VT_I4)
            ids.push_back(selection.lVal);
        if (got == S_OK && selection.vt == VT_UNKNOWN) {
            IEnumVARIANT *each = nullptr;
            REQUIRE(SUCCEEDED(selection.punkVal->QueryInterface(IID_IEnumVARIANT,
                                                                reinterpret_cast<void **>(&each))));
            VARIANT id;
            while (each->Next(1, &id, nullptr) == S_OK)
                ids.push_back(id.lVal);
            each->Release();
            selection.punkVal->Release();
        }
        return ids;
    };
    const auto listSelection = [list] {
        std::vector<long> ids;
        for (int row = 0; row < 2; ++row)
            if (SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0)
                ids.push_back(row + 1);
        return ids;
    };
    struct TStep {
        long flags;
        long id;
        std::vector<long> selected;
    };
    const TStep steps[] = {
        {SELFLAG_TAKESELECTION, 2, {2}},
        {SELFLAG_ADDSELECTION, 1, {1, 2}},
        {SELFLAG_REMOVESELECTION, 2, {1}},
        {SELFLAG_REMOVESELECTION, 1, {}},
        {SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS, 1, {1}},
    };
    CHECK(selectedIds().empty());
    for (const TStep &step : steps) {
        INFO("flags ", step.flags, " on row ", step.id);
        REQUIRE(object.object->accSelect(step.flags, TAccessibleObject::Child(step.id)) == S_OK);
        CHECK(listSelection() == step.selected);
        CHECK(selectedIds() == step.selected);
        for (long id = 1; id <= 2; ++id) {
            const bool selected =
                std::find(step.selected.begin(), step.selected.end(), id) != step.selected.end();
            CHECK(((object.State(id) & STATE_SYSTEM_SELECTED) != 0) == selected);
        }
    }
    CHECK(SendMessageW(list, LB_GETCARETINDEX, 0, 0) == 0);
    CHECK(object.object->accSelect(SELFLAG_TAKESELECTION, TAccessibleObject::Child(3)) ==
          E_INVALIDARG);
}

TEST_CASE("the directory tree is an outline: the path open, level by level, then the "
          "subdirectories closed") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const TDirectoryListBox &tree = *form._DirList;
    const std::vector<std::string> &lines = tree.lines_;
    const std::size_t pathLines = tree.pathLines_;
    REQUIRE(pathLines >= 2);
    REQUIRE(lines.size() == pathLines + 2);
    CHECK(lines[pathLines] == kLongDirectoryName);
    CHECK(lines[pathLines + 1] == "sub");

    const TAccessibleObject object(Hwnd(&tree));
    REQUIRE(object.ChildCount() == static_cast<long>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const long id = static_cast<long>(i) + 1;
        const bool onPath = i < pathLines;
        INFO("line ", i, " ", lines[i]);
        CHECK(object.Name(id) == lines[i]);
        CHECK(object.Role(id) == ROLE_SYSTEM_OUTLINEITEM);
        CHECK(object.Value(id) == std::to_string(onPath ? i : pathLines));
        const long state = object.State(id);
        CHECK(((state & STATE_SYSTEM_EXPANDED) != 0) == onPath);
        CHECK(((state & STATE_SYSTEM_COLLAPSED) != 0) == !onPath);
        // The current directory is the selected line.
        CHECK(((state & STATE_SYSTEM_SELECTED) != 0) == (i + 1 == pathLines));
    }
    // One line is selected at a time; a screen reader moves it as the arrow keys would.
    REQUIRE(object.object->accSelect(SELFLAG_TAKESELECTION,
                                     TAccessibleObject::Child(static_cast<long>(lines.size()))) ==
            S_OK);
    CHECK(SendMessageW(Hwnd(&tree), LB_GETCURSEL, 0, 0) == static_cast<LRESULT>(lines.size() - 1));
    CHECK(object.object->accSelect(SELFLAG_ADDSELECTION, TAccessibleObject::Child(1)) ==
          E_INVALIDARG);
    CHECK(lines[0].substr(1) == ":\\");
    CHECK(object.Name(1) == window.Directory().substr(0, 3));
}

// --- tooltips ------------------------------------------------------------------------------

struct TFoundTip {
    HWND list;
    HWND tooltip = nullptr;
};

BOOL CALLBACK NoteTooltip(HWND window, LPARAM into) {
    auto &found = *reinterpret_cast<TFoundTip *>(into);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (lstrcmpiW(name, TOOLTIPS_CLASSW) != 0)
        return TRUE;
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    if (SendMessageW(window, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)) &&
        tool.hwnd == found.list)
        found.tooltip = window;
    return found.tooltip ? FALSE : TRUE;
}

// The tooltip of list's rows, once the mouse has come over the list.
HWND TooltipOf(HWND list) {
    TFoundTip found{list};
    EnumThreadWindows(GetCurrentThreadId(), NoteTooltip, reinterpret_cast<LPARAM>(&found));
    return found.tooltip;
}

// What the tooltip shows for the mouse at the middle of row, and where.
struct TTip {
    std::string text;
    RECT place;
};

TTip TipAtRow(HWND list, int row) {
    RECT place;
    REQUIRE(SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&place)) != LB_ERR);
    SendMessageW(list, WM_MOUSEMOVE, 0,
                 MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2));
    const HWND tooltip = TooltipOf(list);
    REQUIRE(tooltip != nullptr);
    wchar_t text[512] = {};
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.lpszText = text;
    REQUIRE(SendMessageW(tooltip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
    return {Narrow(text), tool.rect};
}

TEST_CASE("a row drawn cut short shows its whole text as a tooltip; a row that fits shows none") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    form._DirListChange();
    const HWND list = Hwnd(form._MapList);
    const HWND tree = Hwnd(form._DirList);
    const int subdirectories = static_cast<int>(form._DirList->pathLines_);
    struct TCase {
        HWND control;
        int row;
        std::string tip; // "": none
    };
    // In turn, so that each row is decided as the mouse comes to it from another.
    const TCase cases[] = {
        {list, 1, kLongMapName + " \\ OLDER"}, {list, 0, ""},
        {list, 1, kLongMapName + " \\ OLDER"}, {tree, subdirectories, kLongDirectoryName},
        {tree, subdirectories + 1, ""},        {tree, 0, ""},
    };
    for (const TCase &c : cases) {
        INFO((c.control == list ? "map list" : "tree"), " row ", c.row);
        const TTip tip = TipAtRow(c.control, c.row);
        CHECK(tip.text == c.tip);
        if (!c.tip.empty()) {
            // Over that row alone.
            RECT row;
            SendMessageW(c.control, LB_GETITEMRECT, static_cast<WPARAM>(c.row),
                         reinterpret_cast<LPARAM>(&row));
            CHECK(EqualRect(&tip.place, &row));
        }
    }

    // The same entry, once the list is wide enough to show it whole, has no tooltip.
    TipAtRow(list, 0);
    RECT place;
    GetWindowRect(list, &place);
    MapWindowPoints(nullptr, Hwnd(&form), reinterpret_cast<POINT *>(&place), 2);
    MoveWindow(list, place.left, place.top, 2000, place.bottom - place.top, TRUE);
    CHECK(TipAtRow(list, 1).text == "");
}

TEST_CASE("far down a long list, the row under the mouse is the row drawn there") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const HWND list = Hwnd(form._MapList);
    // More rows than a list box's 16-bit answers can number.
    constexpr int kRows = 70000;
    const auto name = [](int row) {
        std::string number = std::to_string(row);
        number.insert(0, 6 - number.size(), '0');
        return "a sheet of a long series, too long a name for the list to show, " + number + ".map";
    };
    std::vector<std::string> names;
    for (int row = 0; row < kRows; ++row)
        names.push_back(name(row));
    Items(form._MapList).Assign(window.Directory(), std::move(names));
    Pump();
    constexpr int kRow = kRows - 5;
    SendMessageW(list, LB_SETTOPINDEX, kRows - 10, 0);
    CHECK(TipAtRow(list, kRow).text == name(kRow));

    RECT place;
    SendMessageW(list, LB_GETITEMRECT, kRow, reinterpret_cast<LPARAM>(&place));
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT *>(&place), 2);
    const TAccessibleObject object(list);
    VARIANT hit;
    VariantInit(&hit);
    REQUIRE(object.object->accHitTest((place.left + place.right) / 2,
                                      (place.top + place.bottom) / 2, &hit) == S_OK);
    CHECK(hit.vt == VT_I4);
    CHECK(hit.lVal == kRow + 1);
    CHECK(object.Name(kRow + 1) == name(kRow));
}

// --- pictures of the window --------------------------------------------------------------

// A 32-bit picture to draw into and read back.
class TPicture {
public:
    TPicture(int width, int height)
        : width_(width)
        , height_(height) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&bits_),
                                   nullptr, 0);
        REQUIRE(bitmap_ != nullptr);
        before_ = SelectObject(dc_, bitmap_);
    }
    ~TPicture() {
        SelectObject(dc_, before_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    TPicture(const TPicture &) = delete;
    TPicture &operator=(const TPicture &) = delete;

    HDC Dc() const { return dc_; }
    std::uint32_t At(int x, int y) const {
        GdiFlush();
        return bits_[y * width_ + x] & 0xFFFFFFu;
    }
    // Whether other lies in this picture with its top left corner at x, y.
    bool Holds(const TPicture &other, int x, int y) const {
        for (int j = 0; j < other.height_; ++j)
            for (int i = 0; i < other.width_; ++i)
                if (At(x + i, y + j) != other.At(i, j))
                    return false;
        return true;
    }

private:
    int width_;
    int height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ before_;
    std::uint32_t *bits_ = nullptr;
};

// What the screen shows of window's client area now.
std::unique_ptr<TPicture> OnScreen(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    auto picture = std::make_unique<TPicture>(client.right, client.bottom);
    const HDC dc = GetDC(window);
    BitBlt(picture->Dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    return picture;
}

// What window's client area shows once painted afresh, all of it.
std::unique_ptr<TPicture> PaintedAfresh(HWND window) {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return OnScreen(window);
}

// --- rows after a change of width -----------------------------------------------------------

TEST_CASE("after any change of width, each list shows its rows as they are drawn afresh") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const HWND formWindow = Hwnd(&form);
    RECT outer;
    GetWindowRect(formWindow, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    // The long rows are cut short first, then given room, then cut again.
    const int widths[] = {width, width + 400, width + 120, width};
    for (const int across : widths) {
        INFO("window ", across, " wide");
        SetWindowPos(formWindow, nullptr, 0, 0, across, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
        UpdateWindow(formWindow);
        for (const HWND list : {Hwnd(form._MapList), Hwnd(form._DirList)}) {
            const std::unique_ptr<TPicture> shown = OnScreen(list);
            INFO((list == Hwnd(form._MapList) ? "map list" : "tree"));
            CHECK(PaintedAfresh(list)->Holds(*shown, 0, 0));
        }
    }
}

// --- the progress bar ----------------------------------------------------------------------

HWND ProgressBarOf(const TStatusLine *line) {
    return FindWindowExW(Hwnd(line), nullptr, PROGRESS_CLASSW, nullptr);
}

RECT ScreenPlace(HWND window) {
    RECT place;
    GetWindowRect(window, &place);
    return place;
}

// Looks at the progress bar on the screen whenever the window's messages are taken during a
// pass, at a message posted to the form: a bar that is shown yet looks like the empty line
// behind it blinks.
class TBarWatch {
public:
    TBarWatch(HWND bar, HWND form) {
        bar_ = bar;
        form_ = form;
        looks_ = blinks_ = 0;
        hides_ = 0;
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, Look, nullptr, GetCurrentThreadId());
        REQUIRE(hook_ != nullptr);
        hideHook_ = SetWindowsHookExW(WH_CALLWNDPROC, NoteHide, nullptr, GetCurrentThreadId());
        REQUIRE(hideHook_ != nullptr);
    }
    ~TBarWatch() {
        UnhookWindowsHookEx(hook_);
        UnhookWindowsHookEx(hideHook_);
    }
    TBarWatch(const TBarWatch &) = delete;
    TBarWatch &operator=(const TBarWatch &) = delete;

    int Looks() const { return looks_; }
    int Blinks() const { return blinks_; }
    // How often the bar was hidden.
    int Hides() const { return hides_; }

private:
    static LRESULT CALLBACK NoteHide(int code, WPARAM wParam, LPARAM lParam) {
        const auto *message = reinterpret_cast<const CWPSTRUCT *>(lParam);
        if (code == HC_ACTION && message->hwnd == bar_ && message->message == WM_SHOWWINDOW &&
            !message->wParam)
            ++hides_;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static LRESULT CALLBACK Look(int code, WPARAM wParam, LPARAM lParam) {
        const auto *message = reinterpret_cast<const MSG *>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && message->hwnd == form_ &&
            message->message == WM_NULL && IsWindowVisible(bar_)) {
            ++looks_;
            const std::unique_ptr<TPicture> shown = OnScreen(bar_);
            RECT client;
            GetClientRect(bar_, &client);
            const std::uint32_t face = shown->At(0, 0);
            const COLORREF lineFace = GetSysColor(COLOR_BTNFACE);
            bool plain = face == ((std::uint32_t{GetRValue(lineFace)} << 16) |
                                  (std::uint32_t{GetGValue(lineFace)} << 8) | GetBValue(lineFace));
            for (int y = 0; plain && y < client.bottom; ++y)
                for (int x = 0; plain && x < client.right; ++x)
                    plain = shown->At(x, y) == face;
            if (plain)
                ++blinks_;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline HWND bar_ = nullptr;
    static inline HWND form_ = nullptr;
    static inline HHOOK hook_ = nullptr;
    static inline HHOOK hideHook_ = nullptr;
    static inline int hides_ = 0;
    static inline int looks_ = 0;
    static inline int blinks_ = 0;
};

TEST_CASE("a long pass shows a progress bar beside its progress, hidden again when it ends") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const HWND bar = ProgressBarOf(form._Status);
    REQUIRE(bar != nullptr);
    CHECK(!IsWindowVisible(bar));

    // Between the button and the panel's right edge, at the status line's right end.
    const RECT line = ScreenPlace(Hwnd(form._Status));
    const RECT barPlace = ScreenPlace(bar);
    CHECK(barPlace.left > ScreenPlace(Hwnd(form.Replace)).right);
    CHECK(barPlace.right == line.right);
    CHECK(barPlace.left > line.left);
    CHECK(barPlace.top >= line.top);
    CHECK(barPlace.bottom <= line.bottom);

    struct TCase {
        std::string what;
        bool fails;
        std::string after;
    };
    constexpr std::size_t kFiles = 6;
    const TCase cases[] = {{"finished", false, "6 files read"},
                           {"failed at the last file", true, "Stopped at " + kLongMapName}};
    for (const TCase &c : cases) {
        INFO(c.what);
        // Each file takes long enough for the pass to reach its turns; the monitor is told of
        // the second entry each time, the one that a failure names.
        bool shown = false;
        const TBarWatch watch(bar, Hwnd(&form));
        try {
            const std::unique_ptr<TPassMonitor> progress =
                NewPassProgress(TPassKind::Reading, form._MapList, form._Status);
            progress->Begin(kFiles);
            for (std::size_t file = 0; file < kFiles; ++file) {
                // An entry read, as a pass reads them, and a message waiting: the pass's turn
                // takes it first, which is where the system shows the window as it is.
                Items(form._MapList).Decorate(0, std::to_string(file) + "R");
                PostMessageW(Hwnd(&form), WM_NULL, 0, 0);
                REQUIRE(progress->BeforeFile(1, file));
                if (IsWindowVisible(bar)) {
                    shown = true;
                    CHECK(TextOf(Hwnd(form._Status)) ==
                          "Reading " + std::to_string(file) + " of " + std::to_string(kFiles));
                    CHECK(SendMessageW(bar, PBM_GETPOS, 0, 0) ==
                          static_cast<LRESULT>(file * 1000 / kFiles));
                }
                if (c.fails && file + 1 == kFiles)
                    throw std::runtime_error("a file failed");
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            }
            progress->Finish(kFiles);
        } catch (const std::runtime_error &) {
            CHECK(c.fails);
        }
        CHECK(shown);
        CHECK(watch.Looks() > 0);
        CHECK(watch.Blinks() == 0);
        // Once, when the pass has ended: not while the list's changes are shown meanwhile.
        CHECK(watch.Hides() == 1);
        CHECK(!IsWindowVisible(bar));
        CHECK(TextOf(Hwnd(form._Status)) == c.after);
    }
}

// --- the first moments of opening a directory ----------------------------------------------

TEST_CASE("a directory opened shows the wait cursor and says so at once, until a pass reports") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const HWND status = Hwnd(form._Status);
    const HCURSOR wait = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT));
    const HCURSOR arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    const struct {
        const char *what;
        std::string directory;
        bool opens;
    } cases[] = {
        {"a directory", window.Directory(), true},
        {"one that can't be listed", window.Directory() + "\\missing", false},
    };
    for (const auto &c : cases) {
        INFO(std::string(c.what));
        SetCursor(arrow);
        const std::string before = TextOf(status);
        // The change event comes once the list is filled, where the pass would begin.
        std::string textThen;
        bool waitThen = false;
        std::size_t entriesThen = 0;
        SetOnChange(form._DirList, [&] {
            textThen = TextOf(status);
            waitThen = GetCursor() == wait;
            entriesThen = Items(form._MapList).Count();
        });
        bool opened = true;
        try {
            form._DirList->NativeOpen(c.directory, false);
        } catch (const std::exception &) {
            opened = false;
        }
        CHECK(opened == c.opens);
        if (c.opens) {
            CHECK(textThen == "Reading the directory");
            CHECK(waitThen);
            CHECK(entriesThen == 2);
        }
        // No pass said more: the line is as it was, the cursor too.
        CHECK(TextOf(status) == before);
        CHECK(GetCursor() == arrow);
    }
}

// --- the tree's icons ----------------------------------------------------------------------

// The drive given to the tests to write on, as "T:", or empty.
std::wstring TestDrive() {
    const char *drive = std::getenv("MAPRSC_TEST_DRIVE");
    return drive ? Wide(drive) : std::wstring();
}

TEST_CASE("the drive box draws each drive with the system's icon for it, and its label") {
    // A label on the test's own drive, which the box reads as the window is made.
    const std::wstring drive = TestDrive();
    const std::wstring root = drive.empty() ? std::wstring() : drive + L"\\";
    const bool set = !root.empty() && SetVolumeLabelW(root.c_str(), L"MAPS");
    struct TLabelBack {
        std::wstring root;
        ~TLabelBack() {
            if (!root.empty())
                SetVolumeLabelW(root.c_str(), L"");
        }
    } labelBack{set ? root : std::wstring()};
    wchar_t label[MAX_PATH + 1] = {};
    const bool labelled = set &&
                          GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr,
                                                nullptr, nullptr, 0) &&
                          std::wstring(label) == L"MAPS";
    if (!labelled)
        MESSAGE("no drive here takes a label: the label is not looked at");

    TOpenWindow window;
    TForm1 &form = window.Form();
    const HWND box = Hwnd(form._Drive);
    const auto count = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
    REQUIRE(count > 0);
    const int rowHeight = static_cast<int>(SendMessageW(box, CB_GETITEMHEIGHT, 0, 0));
    const int fieldHeight = static_cast<int>(SendMessageW(box, CB_GETITEMHEIGHT, WPARAM(-1), 0));
    RECT client;
    GetClientRect(box, &client);

    bool sawLabel = false;
    for (int row = 0; row < count; ++row) {
        wchar_t text[300] = {};
        SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
        INFO("row ", row, " ", Narrow(text));
        const std::wstring letters(text, 2);
        if (labelled &&
            CompareStringOrdinal(letters.c_str(), 2, drive.c_str(), 2, TRUE) == CSTR_EQUAL) {
            CHECK(Narrow(text).substr(2) == " [MAPS]");
            sawLabel = true;
        }

        // The system's icon for the drive, as it looks on an unselected row.
        SHFILEINFOW info = {};
        const std::wstring driveRoot = letters + L"\\";
        const auto images = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
            driveRoot.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
        REQUIRE(images != nullptr);
        int iconWidth = 0, iconHeight = 0;
        REQUIRE(ImageList_GetIconSize(images, &iconWidth, &iconHeight));
        CHECK(rowHeight >= iconHeight);
        TPicture icon(iconWidth, iconHeight);
        const RECT all = {0, 0, iconWidth, iconHeight};
        FillRect(icon.Dc(), &all, GetSysColorBrush(COLOR_WINDOW));
        ImageList_Draw(images, info.iIcon, icon.Dc(), 0, 0, ILD_TRANSPARENT);

        // The row drawn as the dropped-down list draws it: the icon whole, near its left.
        TPicture drawn(client.right, rowHeight);
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_COMBOBOX;
        item.itemID = static_cast<UINT>(row);
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = box;
        item.hDC = drawn.Dc();
        item.rcItem = {0, 0, client.right, rowHeight};
        SendMessageW(GetParent(box), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
        bool found = false;
        for (int y = 0; !found && y + iconHeight <= rowHeight; ++y)
            for (int x = 0; !found && x + iconWidth <= iconWidth * 2; ++x)
                found = drawn.Holds(icon, x, y);
        CHECK(found);
    }
    if (labelled)
        CHECK(sawLabel);
    // The box keeps its designed height: the selection field is lower than the rows.
    RECT place;
    GetWindowRect(box, &place);
    CHECK(place.bottom - place.top == MulDiv(19, form.dpi_, 96));
    CHECK(fieldHeight <= rowHeight);
}

TEST_CASE("the tree draws the system's open folders down the path, indented level by level, "
          "and closed folders for the subdirectories") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const HWND tree = Hwnd(form._DirList);
    const std::size_t lines = form._DirList->lines_.size();
    const std::size_t pathLines = form._DirList->pathLines_;

    // The system's own two icons, as it gives them for a real folder.
    SHFILEINFOW info = {};
    const std::wstring folder = Wide(window.Directory());
    const auto images = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
        folder.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    REQUIRE(images != nullptr);
    const int closed = info.iIcon;
    SHGetFileInfoW(folder.c_str(), 0, &info, sizeof info,
                   SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
    const int open = info.iIcon;
    int iconWidth = 0, iconHeight = 0;
    REQUIRE(ImageList_GetIconSize(images, &iconWidth, &iconHeight));

    const int rowHeight = static_cast<int>(SendMessageW(tree, LB_GETITEMHEIGHT, 0, 0));
    CHECK(rowHeight >= iconHeight);
    RECT client;
    GetClientRect(tree, &client);
    const int width = client.right;

    // Each icon as it looks on an unselected line.
    const auto icon = [&](int index) {
        auto picture = std::make_unique<TPicture>(iconWidth, iconHeight);
        const RECT all = {0, 0, iconWidth, iconHeight};
        FillRect(picture->Dc(), &all, GetSysColorBrush(COLOR_WINDOW));
        ImageList_Draw(images, index, picture->Dc(), 0, 0, ILD_TRANSPARENT);
        return picture;
    };
    const std::unique_ptr<TPicture> openIcon = icon(open);
    const std::unique_ptr<TPicture> closedIcon = icon(closed);
    const bool iconsDiffer = !openIcon->Holds(*closedIcon, 0, 0);

    // Where line's icon is drawn, drawn as the tree draws its lines, unselected.
    const auto iconPlace = [&](std::size_t line, const TPicture &expected) -> std::optional<int> {
        TPicture row(width, rowHeight);
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_LISTBOX;
        item.itemID = static_cast<UINT>(line);
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = tree;
        item.hDC = row.Dc();
        item.rcItem = {0, 0, width, rowHeight};
        SendMessageW(GetParent(tree), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
        for (int y = 0; y + iconHeight <= rowHeight; ++y)
            for (int x = 0; x + iconWidth <= width; ++x)
                if (row.Holds(expected, x, y))
                    return x;
        return std::nullopt;
    };

    std::vector<int> lefts;
    for (std::size_t line = 0; line < lines; ++line) {
        const bool onPath = line < pathLines;
        INFO("line ", line, " ", form._DirList->lines_[line]);
        const std::optional<int> left = iconPlace(line, onPath ? *openIcon : *closedIcon);
        REQUIRE(left.has_value());
        if (iconsDiffer)
            CHECK(!iconPlace(line, onPath ? *closedIcon : *openIcon).has_value());
        lefts.push_back(*left);
    }
    // One step further right for each level of the path, and the subdirectories one level
    // below the current directory.
    const int step = lefts[1] - lefts[0];
    CHECK(step > 0);
    for (std::size_t line = 1; line < lines; ++line) {
        INFO("line ", line);
        const std::size_t depth = line < pathLines ? line : pathLines;
        CHECK(lefts[line] == lefts[0] + static_cast<int>(depth) * step);
    }
    if (!iconsDiffer)
        MESSAGE("the system gives one icon for open and closed folders");
}

} // namespace

namespace {

// The rows of a list as it draws them now, into a picture of its client area.
std::unique_ptr<TPicture> Drawn(HWND list) {
    RECT client;
    GetClientRect(list, &client);
    auto picture = std::make_unique<TPicture>(client.right, client.bottom);
    SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(picture->Dc()),
                 PRF_CLIENT | PRF_ERASEBKGND);
    return picture;
}

bool SameRow(const TPicture &a, const TPicture &b, const RECT &row) {
    for (int y = row.top; y < row.bottom; ++y)
        for (int x = row.left; x < row.right; ++x)
            if (a.At(x, y) != b.At(x, y))
                return false;
    return true;
}

} // namespace

TEST_CASE("the tree's current line shows whether the tree has the keyboard focus") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const HWND tree = Hwnd(form._DirList);
    const auto line = static_cast<WPARAM>(SendMessageW(tree, LB_GETCURSEL, 0, 0));
    RECT row;
    REQUIRE(SendMessageW(tree, LB_GETITEMRECT, line, reinterpret_cast<LPARAM>(&row)) != LB_ERR);
    RECT client;
    GetClientRect(tree, &client);
    row.bottom = std::min(row.bottom, client.bottom);

    SetFocus(Hwnd(form._MapList));
    Pump();
    const std::unique_ptr<TPicture> away = Drawn(tree);
    SetFocus(tree);
    Pump();
    REQUIRE(GetFocus() == tree);
    const std::unique_ptr<TPicture> focused = Drawn(tree);
    CHECK(!SameRow(*away, *focused, row));
    // Not by a dotted frame alone, which a system may hide: the line's ground changes.
    const int x = row.right - 5, y = (row.top + row.bottom) / 2;
    CHECK(away->At(x, y) != focused->At(x, y));
    // The other lines look the same either way.
    RECT other;
    REQUIRE(SendMessageW(tree, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&other)) != LB_ERR);
    REQUIRE(line != 0);
    CHECK(SameRow(*away, *focused, other));
}

namespace {

// The events that this process's windows send, as an out-of-context client hears them.
struct THeardEvent {
    DWORD event;
    HWND window;
    LONG child;
    std::string text; // the window's text as the event came
};

std::vector<THeardEvent> heardHere;

void CALLBACK HearHere(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                       DWORD) {
    if (object == OBJID_CLIENT)
        heardHere.push_back({event, window, child, TextOf(window)});
}

class THearHere {
public:
    THearHere()
        : hook_(SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE, nullptr, HearHere,
                                GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT)) {
        REQUIRE(hook_ != nullptr);
        heardHere.clear();
    }
    ~THearHere() { UnhookWinEvent(hook_); }
    THearHere(const THearHere &) = delete;
    THearHere &operator=(const THearHere &) = delete;

    // The texts told by name changes of window.
    static std::vector<std::string> Told(HWND window) {
        std::vector<std::string> told;
        for (const THeardEvent &e : heardHere)
            if (e.event == EVENT_OBJECT_NAMECHANGE && e.window == window)
                told.push_back(e.text);
        return told;
    }

private:
    HWINEVENTHOOK hook_;
};

// Pumps for the given time.
void PumpFor(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pump();
}

// A list box of the system as Windows' own behaves: it tells clients of its focused row.
LRESULT CALLBACK TellingListBox(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) {
    const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
    if (message == WM_KEYDOWN)
        NotifyWinEvent(EVENT_OBJECT_FOCUS, list, OBJID_CLIENT,
                       static_cast<LONG>(SendMessageW(list, LB_GETCARETINDEX, 0, 0)) + 1);
    return result;
}

} // namespace

TEST_CASE("a move in the tree is told once, by the system's list box where it tells it, "
          "else by the tree") {
    for (const bool systemTells : {false, true}) {
        INFO((systemTells ? "the system's list box tells its moves" : "it does not"));
        TOpenWindow window;
        const HWND tree = Hwnd(window.Form()._DirList);
        if (systemTells)
            REQUIRE(SetWindowSubclass(tree, TellingListBox, 1, 0));
        SetFocus(tree);
        PumpFor(200);
        const THearHere hear;
        const long line = static_cast<long>(SendMessageW(tree, LB_GETCURSEL, 0, 0));
        SendMessageW(tree, WM_KEYDOWN, VK_DOWN, 1);
        SendMessageW(tree, WM_KEYUP, VK_DOWN, 1 | (1u << 30) | (1u << 31));
        PumpFor(300);
        std::vector<LONG> focused;
        for (const THeardEvent &e : heardHere)
            if (e.event == EVENT_OBJECT_FOCUS && e.window == tree)
                focused.push_back(e.child);
        CHECK(focused == std::vector<LONG>{line + 2});
        if (systemTells)
            RemoveWindowSubclass(tree, TellingListBox, 1);
    }
}

TEST_CASE("a long pass tells its progress at most every few seconds and its outcome once; its "
          "bar is named and busy while it runs") {
    TOpenWindow window;
    TForm1 &form = window.Form();
    const HWND status = Hwnd(form._Status);
    const HWND bar = ProgressBarOf(form._Status);
    REQUIRE(bar != nullptr);
    PumpFor(700);
    const THearHere hear;
    constexpr std::size_t kFiles = 30;
    const auto started = std::chrono::steady_clock::now();
    bool busy = false;
    {
        const std::unique_ptr<TPassMonitor> progress =
            NewPassProgress(TPassKind::Reading, form._MapList, form._Status);
        progress->Begin(kFiles);
        for (std::size_t file = 0; file < kFiles; ++file) {
            REQUIRE(progress->BeforeFile(1, file));
            if (file == kFiles / 2) {
                const TAccessibleObject object(bar);
                CHECK(object.Name() == "Progress");
                busy = (object.State() & STATE_SYSTEM_BUSY) != 0;
                // What a client does is kept away meanwhile, as the keyboard's input is.
                const VARIANT self = TAccessibleObject::Child(CHILDID_SELF);
                CHECK(TAccessibleObject(Hwnd(form.Replace)).object->accDoDefaultAction(self) ==
                      E_FAIL);
                BSTR text = SysAllocString(L"typed meanwhile");
                CHECK(TAccessibleObject(Hwnd(form._rsc)).object->put_accValue(self, text) ==
                      E_FAIL);
                SysFreeString(text);
                CHECK(TAccessibleObject(Hwnd(form._newRsc))
                          .object->accSelect(SELFLAG_TAKEFOCUS, self) == E_FAIL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        progress->Finish(kFiles);
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    CHECK(busy);
    CHECK((TAccessibleObject(bar).State() & STATE_SYSTEM_BUSY) == 0);
    PumpFor(1000);
    CHECK(TextOf(Hwnd(form._rsc)).empty());
    CHECK(GetFocus() != Hwnd(form._newRsc));
    std::vector<std::string> told = THearHere::Told(status);
    REQUIRE(!told.empty());
    CHECK(told.back() == "30 files read");
    told.pop_back();
    // The rest is progress, told no more often than every three seconds, and at least once
    // in a pass this long.
    INFO("the pass took ", seconds, " s");
    REQUIRE(seconds >= 3.5);
    CHECK(!told.empty());
    CHECK(static_cast<double>(told.size()) <= seconds / 3);
    for (const std::string &text : told)
        CHECK(text.rfind("Reading ", 0) == 0);
}
