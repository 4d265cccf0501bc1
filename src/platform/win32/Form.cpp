// What a form's design asks of its controls (platform/Controls.h), done with real windows.
// Window procedures only answer the system and queue the handlers (MessageLoop.h); every
// handler runs from the message loop.

#include "platform/Controls.h"

#include "BusyShown.h"
#include "CaptionFit.h"
#include "ControlWindow.h"
#include "FolderIcons.h"
#include "MessageLoop.h"
#include "RowTips.h"
#include "WideText.h"
#include "WindowClasses.h"

#include "platform/Errors.h"
#include "platform/Search.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Design pixels count 96 to the inch, and MulDiv rounds to the nearest: 3 pixels at 120 dpi are
// 3.75, so 4. The form's dpi_ must be set before the first call.
int Scaled(const TControl *control, int pixels) {
    return MulDiv(pixels, FormOf(control)->dpi_, 96);
}

// The ANSI code page's bytes of wide, or nothing when a character has none (no best fit:
// a character is either the code page's own or refused).
std::optional<std::string> AnsiFromWide(std::wstring_view wide) {
    // The system call fails for a length of 0, so empty text is answered here and not taken for
    // text that can't be stored.
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    const UINT codePage = GetACP();
    // For UTF-8 the system refuses both the no-best-fit flag and the pointer to usedDefault, and
    // the call would fail with either. With that code page only the round trip below can refuse a
    // character.
    const bool utf8 = codePage == CP_UTF8;
    BOOL usedDefault = FALSE;
    const int length =
        WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                            0, nullptr, utf8 ? nullptr : &usedDefault);
    // The first call only measures. It may already report a replaced character, and then no bytes
    // are made.
    if (length <= 0 || usedDefault)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(),
                        length, nullptr, utf8 ? nullptr : &usedDefault);
    // A character that the code page holds only as another one does not come back.
    if (usedDefault || WideFromAnsi(bytes) != wide)
        return std::nullopt;
    return bytes;
}

// The message for the first character of text that the code page can't hold.
std::string UnencodableMessage(const TEdit *edit, const std::wstring &text) {
    // An edit box has a label once SetFocusControl has joined the two; before that its own name
    // stands in the message.
    const std::string boxName = edit->label_ ? edit->label_->caption_ : std::string(edit->name_);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t length = 1;
        // A high surrogate followed by a low one is a single character and is tested as a pair,
        // since half of it alone would be refused. An unpaired surrogate keeps length 1.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            length = 2;
        const std::wstring character = text.substr(i, length);
        if (!AnsiFromWide(character)) {
            // For the pair D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, shown as
            // U+1F600.
            const unsigned codePoint =
                length == 2 ? 0x10000u + ((text[i] - 0xD800u) << 10) + (text[i + 1] - 0xDC00u)
                            : text[i];
            // The longest number, U+10FFFF, takes 8 characters and its terminator, so 16 are
            // enough.
            char number[16];
            std::snprintf(number, sizeof number, "U+%04X", codePoint);
            return boxName + " holds the character \"" + Utf8FromWide(character) + "\" (" + number +
                   "), which can't be stored in a Rsc name: code page " + std::to_string(GetACP()) +
                   " has no such character. No file was changed.";
        }
        // Steps over the second half of a pair; the loop's own step does the rest.
        i += length - 1;
    }
    // Reached only when each character converts by itself and yet the text as a whole was refused.
    return boxName + " holds text that can't be stored in a Rsc name. No file was changed.";
}

template <typename Control>
Control *Made(TControl *parent, std::unique_ptr<Control> owned, const wchar_t *className,
              DWORD style, DWORD exStyle, const char *name, TBounds bounds,
              const std::wstring &text = {}) {
    // The plain pointer is taken before owned is moved into the parent's list. The parent owns the
    // control from then on, even when the window can't be made and this throws.
    Control *control = owned.get();
    control->parent_ = parent;
    control->name_ = name;
    parent->children_.push_back(std::move(owned));
    // The bounds come in design pixels and are scaled here. The window's id is the control's place
    // among its parent's children counted from 1, as the control has already been added to them.
    const HWND window = CreateWindowExW(
        exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
        Scaled(parent, bounds.left), Scaled(parent, bounds.top), Scaled(parent, bounds.width),
        Scaled(parent, bounds.height), Hwnd(parent),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(parent->children_.size())),
        GetModuleHandleW(nullptr), nullptr);
    if (!window)
        throw std::runtime_error("Cannot create the window's control " + std::string(name) + ". " +
                                 SystemErrorText(static_cast<int>(GetLastError())));
    control->hwnd_ = window;
    // Messages sent while the window is being created come before this link between window and
    // control exists.
    SetControlOf(window, control);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FormOf(parent)->formFont_), FALSE);
    return control;
}

// The root of directory with its separator ("C:\", "\\server\share\") and the names below.
std::pair<std::string, std::vector<std::string>> SplitDirectory(const std::string &directory) {
    // "C:\maps\old" gives the root "C:\" and the names maps and old; "\\server\share\maps" gives
    // the root "\\server\share\" and the name maps.
    std::size_t rootEnd = 0;
    if (directory.size() >= 2 && directory[0] == '\\' && directory[1] == '\\') {
        int separators = 0;
        // Without a second separator after the leading two, the whole of directory is the root.
        rootEnd = directory.size();
        for (std::size_t i = 2; i < directory.size(); ++i)
            if (directory[i] == '\\' && ++separators == 2) {
                rootEnd = i + 1;
                break;
            }
    } else {
        const std::size_t separator = directory.find('\\');
        rootEnd = separator == std::string::npos ? directory.size() : separator + 1;
    }
    std::string root = directory.substr(0, rootEnd);
    // "C:" and "\\server\share" get the separator that they lack, so a root ends in one however it
    // was written.
    if (root.empty() || root.back() != '\\')
        root += '\\';
    std::vector<std::string> names;
    std::size_t start = rootEnd;
    while (start < directory.size()) {
        std::size_t end = directory.find('\\', start);
        if (end == std::string::npos)
            end = directory.size();
        // Doubled or trailing separators leave empty names between them, which are dropped:
        // "C:\maps\" has the one name maps.
        if (end > start)
            names.push_back(directory.substr(start, end - start));
        start = end + 1;
    }
    return {root, names};
}

// A root brings its own separator, so "C:\" and maps give "C:\maps" without doubling it. The
// directory must not be empty, since its last character is read.
std::string Below(const std::string &directory, const std::string &name) {
    return directory.back() == '\\' ? directory + name : directory + '\\' + name;
}

// Besides filling the background this leaves the text colour and the transparent mode set in the
// device context, so it has to run before the row's text is drawn.
void FillRow(const DRAWITEMSTRUCT &item, bool selected) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
}

// The tree's current line in the selection's colours while the tree has the focus, and in
// the button face's otherwise, so that the eye sees where the keys go.
void FillTreeRow(const DRAWITEMSTRUCT &item) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    if (!selected || GetFocus() == item.hwndItem) {
        FillRow(item, selected);
        return;
    }
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
}

// The row's text format: one line, cut short with an ellipsis where it does not fit.
constexpr UINT kRowTextFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

// How far right of a row's left edge the map list draws its text.
int FileRowTextLeft(const TFileListBox *list) {
    // Both the drawing and the row's tip take the text's start from here. If they differed, a tip
    // would appear for text that fits, or be missing for text that is cut.
    return Scaled(list, 2);
}

// The tree's lines: each level one step right; the icon, then the text.
constexpr int kTreeMargin = 2;
constexpr int kTreeLevelStep = 8;
constexpr int kTreeIconGap = 4;
// The icon's width where the system gives none.
constexpr int kTreeIconWidth = 16;

// The step is scaled before it is multiplied, so the levels are equally far apart after rounding.
// At 96 dpi a line of depth 2 has its icon at 2 + 2 * 8 = 18.
int TreeIconLeft(const TDirectoryListBox *tree, std::size_t line) {
    return Scaled(tree, kTreeMargin) +
           static_cast<int>(tree->NativeLineDepth(line)) * Scaled(tree, kTreeLevelStep);
}

int TreeTextLeft(const TDirectoryListBox *tree, std::size_t line) {
    const TFolderIcons &icons = FolderIcons();
    const int iconWidth = icons.images ? icons.width : Scaled(tree, kTreeIconWidth);
    return TreeIconLeft(tree, line) + iconWidth + Scaled(tree, kTreeIconGap);
}

// The whole text when a row of list, drawn from textLeft in font, would be cut short.
std::optional<std::wstring> CutShort(const TControl *list, std::size_t row, HFONT font,
                                     int textLeft, std::wstring text) {
    const HWND window = Hwnd(list);
    RECT place;
    // A row that the window doesn't have gives LB_ERR, and then there is no tip.
    if (SendMessageW(window, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&place)) == LB_ERR)
        return std::nullopt;
    const HDC dc = GetDC(window);
    const HGDIOBJ before = SelectObject(dc, font);
    // DT_CALCRECT draws nothing and puts the text's extent into needed. The ellipsis flag is taken
    // out, so that the width measured is that of the whole text.
    RECT needed = {0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              (kRowTextFormat & ~static_cast<UINT>(DT_END_ELLIPSIS)) | DT_CALCRECT);
    SelectObject(dc, before);
    ReleaseDC(window, dc);
    // A row 200 pixels wide with its text at 38 leaves 162: text 162 wide fits and gives no tip,
    // text 163 wide does.
    if (needed.right <= place.right - place.left - textLeft)
        return std::nullopt;
    return text;
}

} // namespace

// The children go first, while this control's window still exists, so that each can take down its
// own window. The system destroys child windows along with their parent, which is why IsWindow is
// asked before a handle is used.
TControl::~TControl() {
    children_.clear();
    RowTipsDestroy(this);
    if (hwnd_ && IsWindow(Hwnd(this))) {
        // The link is cut before the window goes, so that the messages sent during its destruction
        // don't lead to a control that is half destroyed.
        SetControlOf(Hwnd(this), nullptr);
        DestroyWindow(Hwnd(this));
    }
    // A control owns its font_, where it has one. The fonts it shares belong to the form and are
    // freed there.
    if (font_)
        DeleteObject(static_cast<HFONT>(font_));
}

// A control that does not override these ignores its notifications and draws no items of its own.
void TControl::NativeCommand(unsigned) {}
void TControl::NativeDrawItem(const void *) {}

std::optional<std::wstring> TControl::NativeRowTip(std::size_t) const {
    return std::nullopt;
}

TForm::~TForm() {
    // The children's windows show the form's fonts, so they go before the fonts are deleted below.
    children_.clear();
    if (hwnd_ && IsWindow(Hwnd(this))) {
        SetControlOf(Hwnd(this), nullptr);
        DestroyWindow(Hwnd(this));
    }
    // The base destructor runs after this one. With hwnd_ null it finds no window left to destroy.
    hwnd_ = nullptr;
    if (formFont_)
        DeleteObject(static_cast<HFONT>(formFont_));
    if (boldFont_)
        DeleteObject(static_cast<HFONT>(boldFont_));
    if (accelerators_)
        DestroyAcceleratorTable(static_cast<HACCEL>(accelerators_));
}

// --- the edit box, the button ----------------------------------------------------------------

void TEdit::NativeCommand(unsigned code) {
    // Changes that arrive before the queued call has run share that one call, so a burst of typing
    // does not queue the handler over and over.
    if (code != EN_CHANGE || changePending_)
        return;
    changePending_ = true;
    PostToLoop([this] {
        // Cleared before the handler runs, so that a change made by the handler itself queues
        // another call.
        changePending_ = false;
        if (onChange_)
            onChange_();
    });
}

void TButton::NativeCommand(unsigned code) {
    // Nothing is queued while no handler is set, so the loop is not given an empty function to
    // call.
    if (code == BN_CLICKED && onClick_)
        PostToLoop(onClick_);
}

// --- the map list ------------------------------------------------------------------------------

TFileListBox::TFileListBox() {
    // The entries report to this list from here on: ItemsReset when all of them are replaced,
    // ItemsChanged when some of them differ.
    items_.SetListener(this);
}

TFileListBox::~TFileListBox() {
    items_.SetListener(nullptr);
}

std::wstring TFileListBox::NativeRowText(std::size_t index) const {
    if (index >= items_.Count())
        return {};
    std::wstring text = WideFromUtf8(items_.FileName(index));
    if (items_.IsDecorated(index)) {
        text += L" \\ ";
        text += WideFromAnsi(items_.RscName(index));
    }
    return text;
}

void TFileListBox::NativeFill(const std::string &directory) {
    // The names are found before the entries are touched, so if the search throws, the list keeps
    // what it shows. NativeOpen relies on this.
    std::vector<std::string> names = FindFiles(directory, mask_);
    items_.Assign(directory, std::move(names));
}

void TFileListBox::ItemsReset() {
    RowTipsForget(this);
    // The window holds no rows of its own, only their number, and asks for each row to be drawn.
    // The number must therefore follow the entries whenever they are replaced.
    SendMessageW(Hwnd(this), LB_SETCOUNT, items_.Count(), 0);
    // The background is erased too, since a shorter list uncovers space below its last row that no
    // row would paint over.
    InvalidateRect(Hwnd(this), nullptr, TRUE);
    if (onItemsChange_)
        onItemsChange_(0, items_.Count());
}

void TFileListBox::ItemsChanged(std::size_t first, std::size_t last) {
    RowTipsForget(this);
    // No erasing here: the number of rows stays the same and each row fills its own background, so
    // erasing would only flicker.
    InvalidateRect(Hwnd(this), nullptr, FALSE);
    // last is itself a changed row, while the handler takes an end one past it: a change of rows 3
    // to 5 is passed on as 3 and 6.
    if (onItemsChange_)
        onItemsChange_(first, last + 1);
}

void TFileListBox::NativeDrawItem(const void *drawItem) {
    const auto &item = *static_cast<const DRAWITEMSTRUCT *>(drawItem);
    // The system asks for item -1 when the list is empty, where only the focus can be shown.
    if (item.itemID == static_cast<UINT>(-1)) {
        if (item.itemState & ODS_FOCUS)
            DrawFocusRect(item.hDC, &item.rcItem);
        return;
    }
    const std::size_t index = item.itemID;
    FillRow(item, (item.itemState & ODS_SELECTED) != 0);
    // The index is checked against the entries before emphasised_ is asked, so the function given
    // to SetEmphasis gets only indexes that exist.
    const bool bold = emphasised_ && index < items_.Count() && emphasised_(index);
    const HGDIOBJ before = SelectObject(
        item.hDC, static_cast<HFONT>(bold ? FormOf(this)->boldFont_ : FormOf(this)->formFont_));
    RECT text = item.rcItem;
    text.left += FileRowTextLeft(this);
    const std::wstring shown = NativeRowText(index);
    DrawTextW(item.hDC, shown.c_str(), static_cast<int>(shown.size()), &text, kRowTextFormat);
    // The context gets its former font back before it returns to the system, so that none of the
    // form's fonts stays selected in it.
    SelectObject(item.hDC, before);
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(item.hDC, &item.rcItem);
}

std::optional<std::wstring> TFileListBox::NativeRowTip(std::size_t row) const {
    if (row >= items_.Count())
        return std::nullopt;
    // The tip has to measure in the font that the row is drawn in: a bold row is generally wider
    // and may be cut short where a normal one would fit.
    const bool bold = emphasised_ && emphasised_(row);
    const TForm *form = FormOf(const_cast<TFileListBox *>(this));
    return CutShort(this, row, static_cast<HFONT>(bold ? form->boldFont_ : form->formFont_),
                    FileRowTextLeft(this), NativeRowText(row));
}

// --- the directory tree ------------------------------------------------------------------------

namespace {
// The status line while a directory that the user opened is listed and its names are read.
constexpr const char *kOpeningText = "Reading the directory";
} // namespace

// For "C:\maps\old" there are 3 path lines, of depths 0, 1 and 2, and the subdirectories of old
// all have depth 3.
std::size_t TDirectoryListBox::NativeLineDepth(std::size_t index) const {
    // The path's lines step in one level each; the subdirectories sit one below the last.
    return index < pathLines_ ? index : pathLines_;
}

std::optional<std::wstring> TDirectoryListBox::NativeRowTip(std::size_t row) const {
    if (row >= lines_.size())
        return std::nullopt;
    return CutShort(this, row,
                    static_cast<HFONT>(FormOf(const_cast<TDirectoryListBox *>(this))->formFont_),
                    TreeTextLeft(this, row), WideFromUtf8(lines_[row]));
}

std::string TDirectoryListBox::NativeLineDirectory(std::size_t index) const {
    const auto [root, names] = SplitDirectory(directory_);
    if (index < pathLines_) {
        std::string path = root;
        for (std::size_t i = 0; i + 1 <= index && i < names.size(); ++i)
            path = Below(path, names[i]);
        return path;
    }
    return Below(directory_, lines_[index]);
}

void TDirectoryListBox::NativeOpen(const std::string &directory, bool quiet) {
    // Asked for by the user, a directory may take long to list and then to read.
    std::optional<TBusyShown> busy;
    // A quiet opening shows no busy sign and does not call onChange_. Otherwise busy lasts until
    // the method ends, the handler's run included, and its destructor restores the cursor also
    // when something throws.
    if (!quiet)
        busy.emplace(this, kOpeningText);
    // Everything is read before anything changes, so a directory that can't be listed
    // leaves the tree and the list as they were.
    std::vector<std::string> subdirectories = FindSubdirectories(directory);
    // Filling the list can throw as well, so it comes before the tree's own members change.
    if (fileList_)
        fileList_->NativeFill(directory);
    directory_ = directory;
    auto [root, names] = SplitDirectory(directory_);
    lines_.clear();
    lines_.push_back(root);
    for (std::string &name : names)
        lines_.push_back(std::move(name));
    // Counted before the subdirectories are added. "C:\maps" with the subdirectories new and old
    // has the lines C:\, maps, new, old, and pathLines_ is 2; it is what tells the two kinds of
    // line apart later.
    pathLines_ = lines_.size();
    for (std::string &name : subdirectories)
        lines_.push_back(std::move(name));
    NativeShow();
    if (drives_)
        drives_->NativeShowDriveOf(directory_);
    // The handler comes last, when the tree, the list and the drive box all show the same
    // directory.
    if (!quiet && onChange_)
        onChange_();
}

void TDirectoryListBox::NativeShow() {
    const HWND window = Hwnd(this);
    RowTipsForget(this);
    // Drawing is off while the lines are replaced, so the window doesn't repaint for each of them.
    // Turning it on again paints nothing by itself, hence the InvalidateRect at the end.
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    SendMessageW(window, LB_RESETCONTENT, 0, 0);
    // The strings go in by the order of lines_, so that a row's number in the window is also its
    // index there. Selecting, drawing and the tips all depend on that.
    for (const std::string &line : lines_)
        SendMessageW(window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(line).c_str()));
    // The last line of the path is the current directory. Setting the selection by message sends
    // no notification back, so nothing is opened by it.
    if (pathLines_ > 0)
        SendMessageW(window, LB_SETCURSEL, pathLines_ - 1, 0);
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(window, nullptr, TRUE);
}

void TDirectoryListBox::NativeCommand(unsigned code) {
    // A single click only moves the selection; a directory opens on a double click.
    if (code != LBN_DBLCLK)
        return;
    PostToLoop([this] {
        // The line is read when the handler runs, not when it is queued, and lines_ may have been
        // replaced in between, so the range is checked again. LB_ERR is negative and opens
        // nothing.
        const LRESULT line = SendMessageW(Hwnd(this), LB_GETCURSEL, 0, 0);
        if (line >= 0 && static_cast<std::size_t>(line) < lines_.size())
            NativeOpen(NativeLineDirectory(static_cast<std::size_t>(line)), false);
    });
}

void TDirectoryListBox::NativeDrawItem(const void *drawItem) {
    const auto &item = *static_cast<const DRAWITEMSTRUCT *>(drawItem);
    // A row is drawn from lines_, so a number that it doesn't have, the -1 of an empty list
    // included, is left alone.
    if (item.itemID == static_cast<UINT>(-1) || item.itemID >= lines_.size())
        return;
    const std::size_t line = item.itemID;
    FillTreeRow(item);
    // The directories on the path are open folders, those below them closed ones.
    const TFolderIcons &icons = FolderIcons();
    if (icons.images) {
        // Centres the icon in the row: a 16 pixel icon in a row of 20 starts 2 below the row's
        // top.
        const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - icons.height) / 2;
        ImageList_Draw(icons.images, line < pathLines_ ? icons.open : icons.closed, item.hDC,
                       item.rcItem.left + TreeIconLeft(this, line), top, ILD_TRANSPARENT);
    }
    RECT box = item.rcItem;
    box.left += TreeTextLeft(this, line);
    const HGDIOBJ before = SelectObject(item.hDC, static_cast<HFONT>(FormOf(this)->formFont_));
    const std::wstring shown = WideFromUtf8(lines_[line]);
    DrawTextW(item.hDC, shown.c_str(), static_cast<int>(shown.size()), &box, kRowTextFormat);
    SelectObject(item.hDC, before);
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(item.hDC, &item.rcItem);
}

// --- the drive box -----------------------------------------------------------------------------

namespace {

// A drive's row: its icon, then its letter and label.
constexpr int kDriveMargin = 2;
constexpr int kDriveIconGap = 4;

// The system's small icon for the drive of root, as its own drive lists show it, and the
// image list that holds it.
int DriveIcon(const std::wstring &root, void *&images) {
    // Without an answer images stays as it was and -1 is returned, which the drawing takes as no
    // icon. The list belongs to the system, so it is never freed here.
    SHFILEINFOW info = {};
    const auto list = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(root.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (!list)
        return -1;
    images = list;
    return info.iIcon;
}

} // namespace

void TDriveComboBox::NativeFill() {
    const HWND window = Hwnd(this);
    SendMessageW(window, CB_RESETCONTENT, 0, 0);
    // letters_, icons_ and the box's rows are emptied and filled together: the same index means
    // the same drive in all three.
    letters_.clear();
    icons_.clear();
    // One bit stands for each letter, the lowest for A. With only bits 2 and 3 set, row 0 is drive
    // c and row 1 is drive d.
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(drives & (1u << i)))
            continue;
        const char letter = static_cast<char>('a' + i);
        std::wstring text = {static_cast<wchar_t>(letter), L':'};
        // The calls that ask about a drive want its root with the separator, "C:\", not the "c:"
        // that the row shows.
        const std::wstring root = {static_cast<wchar_t>('A' + i), L':', L'\\'};
        const UINT type = GetDriveTypeW(root.c_str());
        // Removable drives are not asked for their label: an empty one would hold us up.
        if (type == DRIVE_FIXED || type == DRIVE_RAMDISK || type == DRIVE_REMOTE) {
            wchar_t label[MAX_PATH + 1] = {};
            // A volume labelled Data on drive d gives the row "d: [Data]". If the call fails or
            // the label is empty, the letter stands alone.
            if (GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                      nullptr, 0) &&
                label[0])
                text += std::wstring(L" [") + label + L"]";
        }
        letters_.push_back(letter);
        // A drive without an icon still gets its -1 here, which keeps icons_ in step with
        // letters_.
        icons_.push_back(DriveIcon(root, images_));
        SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

void TDriveComboBox::NativeSetHeight(int height) {
    const HWND window = Hwnd(this);
    // The system adds the box's edges to its selection field: the field is what is set.
    const auto boxHeight = [window] {
        RECT place;
        GetWindowRect(window, &place);
        return static_cast<int>(place.bottom - place.top);
    };
    // Systems differ in what they add to the height set, and in what they say it is: the
    // height asked for follows what the box became, until the box is as high as designed.
    auto asked = static_cast<int>(SendMessageW(window, CB_GETITEMHEIGHT, WPARAM(-1), 0));
    // Index -1 means the selection field. If a box of 24 is wanted and a field of 18 gives a box
    // of 28, the next field asked for is 18 + 24 - 28 = 14. Four tries at most, so that the loop
    // ends even where the box doesn't follow, and never a field below 1.
    for (int tries = 0; tries < 4 && boxHeight() != height; ++tries) {
        asked = std::max(1, asked + height - boxHeight());
        SendMessageW(window, CB_SETITEMHEIGHT, WPARAM(-1), asked);
    }
    // The dropped-down rows have room for a whole icon.
    int iconWidth = 0, iconHeight = 0;
    if (images_)
        ImageList_GetIconSize(static_cast<HIMAGELIST>(images_), &iconWidth, &iconHeight);
    const auto row = static_cast<int>(SendMessageW(window, CB_GETITEMHEIGHT, 0, 0));
    // An icon 16 high needs rows of at least 18 at 96 dpi; a row that is already higher keeps its
    // height.
    SendMessageW(window, CB_SETITEMHEIGHT, 0, std::max(row, iconHeight + Scaled(this, 2)));
}

void TDriveComboBox::NativeDrawItem(const void *drawItem) {
    const auto &item = *static_cast<const DRAWITEMSTRUCT *>(drawItem);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRow(item, selected);
    // When nothing is selected the field is drawn as item -1, which as an unsigned number lies
    // past the last letter: it gets its background and focus but no icon or text.
    if (item.itemID < letters_.size()) {
        RECT box = item.rcItem;
        box.left += Scaled(this, kDriveMargin);
        const int rowHeight = box.bottom - box.top;
        int iconWidth = 0, iconHeight = 0;
        const auto images = static_cast<HIMAGELIST>(images_);
        if (images && icons_[item.itemID] >= 0 &&
            ImageList_GetIconSize(images, &iconWidth, &iconHeight)) {
            // In the selection field the icon may have to shrink to the field's height.
            const int size = std::min(iconHeight, rowHeight);
            const int top = box.top + (rowHeight - size) / 2;
            if (size == iconHeight) {
                ImageList_Draw(images, icons_[item.itemID], item.hDC, box.left, top,
                               ILD_TRANSPARENT);
            } else if (const HICON icon = ImageList_GetIcon(images, icons_[item.itemID], 0)) {
                DrawIconEx(item.hDC, box.left, top, icon, size, size, 0, nullptr, DI_NORMAL);
                // ImageList_GetIcon makes a new icon for each call, and the caller has to free it.
                DestroyIcon(icon);
            }
            box.left += MulDiv(iconWidth, size, iconHeight) + Scaled(this, kDriveIconGap);
        }
        const auto length = SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
        if (length > 0) {
            // The text comes from the box, as only its rows hold the volume's label. The system
            // writes a terminator after it, so there is room for one more character, which is then
            // cut off again.
            std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
            SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID,
                         reinterpret_cast<LPARAM>(text.data()));
            text.resize(static_cast<std::size_t>(length));
            const HGDIOBJ before =
                SelectObject(item.hDC, static_cast<HFONT>(FormOf(this)->formFont_));
            DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &box, kRowTextFormat);
            SelectObject(item.hDC, before);
        }
    }
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(item.hDC, &item.rcItem);
}

void TDriveComboBox::NativeShowDriveOf(const std::string &directory) {
    // Stays -1 for a share or for a drive that the box doesn't list, and setting -1 clears the
    // selection.
    int shown = -1;
    if (directory.size() >= 2 && directory[1] == ':') {
        // Bit 0x20 turns a capital letter into its small form, which is how letters_ holds them:
        // 'C' is 0x43 and becomes 'c', 0x63.
        const char letter = static_cast<char>(directory[0] | 0x20);
        const auto found = std::find(letters_.begin(), letters_.end(), letter);
        if (found != letters_.end())
            shown = static_cast<int>(found - letters_.begin());
    }
    SendMessageW(Hwnd(this), CB_SETCURSEL, static_cast<WPARAM>(shown), 0);
}

void TDriveComboBox::NativeCommand(unsigned code) {
    // The system sends this when the user chooses a drive, not when CB_SETCURSEL sets one, so
    // NativeShowDriveOf can be called from the tree without opening anything again.
    if (code != CBN_SELCHANGE)
        return;
    PostToLoop([this] {
        const LRESULT chosen = SendMessageW(Hwnd(this), CB_GETCURSEL, 0, 0);
        // Nothing chosen is negative, and before LinkDirectoryList there is no tree to open the
        // drive in.
        if (chosen < 0 || static_cast<std::size_t>(chosen) >= letters_.size() || !tree_)
            return;
        // The system keeps a current directory per drive; "D:" alone names it. The letter is
        // given in capitals, which the path then keeps, as roots are written "C:\".
        const wchar_t drive[] = {static_cast<wchar_t>(letters_[chosen] - 'a' + 'A'), L':', 0};
        wchar_t full[MAX_PATH];
        const DWORD length = GetFullPathNameW(drive, MAX_PATH, full, nullptr);
        // The length is 0 on failure and the size needed when the buffer is too small. In both
        // cases the drive's root is opened instead, "D:\".
        std::string directory = length > 0 && length < MAX_PATH
                                    ? Utf8FromWide(std::wstring_view(full, length))
                                    : Utf8FromWide(drive) + "\\";
        // Asked before the tree is told to open, because the box already shows the new drive: on
        // an error it first goes back to the tree's drive, and then the error is thrown.
        const int error = ListingError(directory);
        if (error != 0) {
            NativeShowDriveOf(tree_->directory_);
            throw EDirectoryError(directory, error);
        }
        tree_->NativeOpen(directory, false);
    });
}

// --- the operations of the design --------------------------------------------------------------

void SetUpForm(TForm *form, const TFormDesign &design) {
    RegisterWindowClasses();
    const HDC screen = GetDC(nullptr);
    // Comes before any scaling, since Scaled reads it from the form.
    form->dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    form->name_ = design.name;
    LOGFONTW font = {};
    // Negative, so that it sets the height of the characters and not of the line: 12 design pixels
    // at 120 dpi give -15.
    font.lfHeight = -Scaled(form, design.fontPixelHeight);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    const std::wstring fontName = WideFromUtf8(design.fontName);
    // copy writes no terminator. The structure starts as zeros and the last place is left out, so
    // the name stays terminated even when it is cut.
    fontName.copy(font.lfFaceName, LF_FACESIZE - 1);
    form->formFont_ = CreateFontIndirectW(&font);
    font.lfWeight = FW_BOLD;
    form->boldFont_ = CreateFontIndirectW(&font);

    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // The design gives the size of the client area, and the frame is added around it. With a frame
    // of 8 on each side a width of 400 becomes -8 to 408, so the window is 416 wide.
    RECT outer = {0, 0, Scaled(form, design.bounds.width), Scaled(form, design.bounds.height)};
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    int left = Scaled(form, design.bounds.left);
    int top = Scaled(form, design.bounds.top);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    // Where the screen is too small for the designed place, the window moves as little as
    // needed to lie on its work area, at its designed size.
    RECT area;
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        // On a work area from 0 to 1024, a window 800 wide designed at 300 moves to 224. One wider
        // than the area starts at its left edge, because the outer max wins, and the title's start
        // stays in sight.
        left = std::max(static_cast<int>(area.left),
                        std::min(left, static_cast<int>(area.right) - width));
        top = std::max(static_cast<int>(area.top),
                       std::min(top, static_cast<int>(area.bottom) - height));
    }
    // The form's window class is named after the form: "Form1" is a window of class TForm1.
    const std::wstring className = L"T" + WideFromUtf8(design.name);
    RegisterFormClass(className.c_str());
    const HWND window = CreateWindowExW(
        WS_EX_CONTROLPARENT, className.c_str(), WideFromUtf8(design.caption).c_str(), style, left,
        top, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window)
        throw std::runtime_error("Cannot create the window. " +
                                 SystemErrorText(static_cast<int>(GetLastError())));
    form->hwnd_ = window;
    SetControlOf(window, form);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(form->formFont_), FALSE);
}

TPanel *NewPanel(TForm *parent, const char *name, TBounds bounds) {
    // The control-parent style lets the system's dialog navigation go on into the panel's own
    // controls; clipping keeps the panel's painting off them.
    return Made(parent, std::make_unique<TPanel>(), L"TPanel", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                name, bounds);
}

// At 96 pixels per inch: what a button leaves each side of its caption, and the least gap
// between a label's caption and the box right of it that it names.
constexpr int kButtonMargin = 3;
constexpr int kLabelGap = 2;

TLabel *NewLabel(TPanel *parent, const char *name, TBounds bounds, const char *caption) {
    TLabel *label =
        Made(parent, std::make_unique<TLabel>(), L"TLabel", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX,
             0, name, bounds, WideFromUtf8(caption));
    // Kept apart from the window's text in UTF-8, for UnencodableMessage to name the box by.
    label->caption_ = caption;
    return label;
}

TEdit *NewEdit(TPanel *parent, const char *name, TBounds bounds) {
    return Made(parent, std::make_unique<TEdit>(), L"TEdit", ES_AUTOHSCROLL | WS_TABSTOP,
                WS_EX_CLIENTEDGE, name, bounds);
}

TButton *NewButton(TPanel *parent, const char *name, TBounds bounds, const char *caption) {
    TButton *button = Made(parent, std::make_unique<TButton>(), L"TButton",
                           BS_PUSHBUTTON | WS_TABSTOP, 0, name, bounds, WideFromUtf8(caption));
    // Clear of the edges and of the focus rectangle drawn within them.
    FitCaption(button, Scaled(parent, bounds.width) - 2 * Scaled(parent, kButtonMargin));
    return button;
}

namespace {
// With LBS_NODATA the window keeps a count and no rows, which suits long lists. The system wants
// that style without LBS_HASSTRINGS at creation, so the latter is added only once the window
// exists.
constexpr DWORD kFileListStyle =
    LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP;

void MakeFileListWindow(TFileListBox *list, TBounds bounds, bool multiSelect) {
    // The bounds are screen pixels here, already scaled: SetMultiSelect passes the place that it
    // measured from the old window. The control must have its parent set before the call.
    TControl *parent = list->parent_;
    const HWND window = CreateWindowExW(WS_EX_CLIENTEDGE, L"TFileListBox", L"",
                                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | kFileListStyle |
                                            (multiSelect ? LBS_EXTENDEDSEL : 0),
                                        bounds.left, bounds.top, bounds.width, bounds.height,
                                        Hwnd(parent), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window)
        throw std::runtime_error("Cannot create the window's control " + std::string(list->name_) +
                                 ". " + SystemErrorText(static_cast<int>(GetLastError())));
    // The list draws its rows from the entries, yet says it has strings, so that the system
    // passes LB_GETTEXT's buffer between processes and between the A and W forms; the
    // window procedure answers it from the entries.
    SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) | LBS_HASSTRINGS);
    list->hwnd_ = window;
    SetControlOf(window, list);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FormOf(parent)->formFont_), FALSE);
    // Height and number of rows come from the control's own members, so that a list that is made
    // again has the same rows as before.
    SendMessageW(window, LB_SETITEMHEIGHT, 0, Scaled(list, list->itemHeight_));
    SendMessageW(window, LB_SETCOUNT, list->items_.Count(), 0);
}
} // namespace

TFileListBox *NewFileListBox(TForm *parent, const char *name, TBounds bounds) {
    auto owned = std::make_unique<TFileListBox>();
    TFileListBox *list = owned.get();
    list->parent_ = parent;
    list->name_ = name;
    parent->children_.push_back(std::move(owned));
    // The window is made apart from the control, so that SetMultiSelect can make it a second time
    // while the control and its entries stay.
    MakeFileListWindow(list,
                       {Scaled(parent, bounds.left), Scaled(parent, bounds.top),
                        Scaled(parent, bounds.width), Scaled(parent, bounds.height)},
                       false);
    return list;
}

TDirectoryListBox *NewDirectoryListBox(TPanel *parent, const char *name, TBounds bounds) {
    TDirectoryListBox *tree =
        Made(parent, std::make_unique<TDirectoryListBox>(), L"TDirectoryListBox",
             LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                 WS_TABSTOP,
             WS_EX_CLIENTEDGE, name, bounds);
    // The rows are all of one height, which for an owner-drawn list has to be given to the window.
    SendMessageW(Hwnd(tree), LB_SETITEMHEIGHT, 0, Scaled(tree, tree->itemHeight_));
    return tree;
}

TDriveComboBox *NewDriveComboBox(TPanel *parent, const char *name, TBounds bounds) {
    // The height given to the window is the drop-down's; the box itself is made as high as
    // designed.
    TBounds dropDown = bounds;
    // Added before Made scales the bounds, so the room for the rows grows with the dpi as well.
    dropDown.height += 200;
    TDriveComboBox *drives =
        Made(parent, std::make_unique<TDriveComboBox>(), L"TDriveComboBox",
             CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, 0,
             name, dropDown);
    // The drives come first: filling finds the image list whose icon size NativeSetHeight needs
    // for the rows.
    drives->NativeFill();
    drives->NativeSetHeight(Scaled(parent, bounds.height));
    return drives;
}

void SetAlign(TControl *control, TAlign align) {
    control->align_ = align;
    // The siblings are placed again at once, as one control's alignment changes the room left for
    // the others. A form has no parent to be aligned in.
    if (control->parent_)
        AlignControls(control->parent_);
}

void AlignControls(TControl *parent) {
    RECT client;
    GetClientRect(Hwnd(parent), &client);
    // aligned and places run in step: places[i] is for aligned[i]. Both follow the order of the
    // children and leave out those without an alignment.
    std::vector<TControl *> aligned;
    std::vector<TAlignedPlace> places;
    for (const auto &child : parent->children_) {
        if (child->align_ == TAlign::None)
            continue;
        RECT place;
        GetWindowRect(Hwnd(child.get()), &place);
        aligned.push_back(child.get());
        // Only the present size goes in, with the corner at 0; where the control comes to lie is
        // read back from the same entry after PlaceAligned.
        places.push_back(
            {child->align_, {0, 0, place.right - place.left, place.bottom - place.top}});
    }
    PlaceAligned(client.right, client.bottom, places);
    for (std::size_t i = 0; i < aligned.size(); ++i) {
        const TBounds &b = places[i].bounds;
        MoveWindow(Hwnd(aligned[i]), b.left, b.top, b.width, b.height, TRUE);
    }
    for (const auto &child : parent->children_) {
        // A negative margin means that the control does not follow its parent's right edge.
        if (child->rightMargin_ < 0)
            continue;
        RECT place;
        GetWindowRect(Hwnd(child.get()), &place);
        // The window's place comes in screen coordinates, but a child is moved in those of its
        // parent.
        MapWindowPoints(nullptr, Hwnd(parent), reinterpret_cast<POINT *>(&place), 2);
        // The left edge stays and the width reaches to the margin: in a parent 500 wide with a
        // margin of 4 at 96 dpi, a control at 100 becomes 396 wide. Where the parent is too narrow
        // the width is 0, not negative.
        const int right = client.right - Scaled(parent, child->rightMargin_);
        MoveWindow(Hwnd(child.get()), place.left, place.top,
                   std::max(0, right - static_cast<int>(place.left)), place.bottom - place.top,
                   TRUE);
    }
}

void FollowParentWidth(TStatusLine *line, int rightMargin) {
    // The margin is kept in design pixels, and AlignControls scales it at each layout.
    line->rightMargin_ = rightMargin;
    AlignControls(line->parent_);
}

void SetBoldFont(TControl *control) {
    // Taken from the form's font as it is now, so it has any lower height that FitCaption has
    // already reached. A later lowering makes the font again and keeps it bold.
    LOGFONTW font;
    GetObjectW(static_cast<HFONT>(FormOf(control)->formFont_), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    if (control->font_)
        DeleteObject(static_cast<HFONT>(control->font_));
    // A font of the control's own, separate from the form's boldFont_; the control's destructor
    // frees it.
    control->font_ = CreateFontIndirectW(&font);
    SendMessageW(Hwnd(control), WM_SETFONT, reinterpret_cast<WPARAM>(control->font_), TRUE);
}

void SetItemHeight(TFileListBox *list, int height) {
    // Kept unscaled, because MakeFileListWindow scales it again when the list is remade.
    list->itemHeight_ = height;
    SendMessageW(Hwnd(list), LB_SETITEMHEIGHT, 0, Scaled(list, height));
}

void SetItemHeight(TDirectoryListBox *tree, int height) {
    tree->itemHeight_ = height;
    SendMessageW(Hwnd(tree), LB_SETITEMHEIGHT, 0, Scaled(tree, height));
}

void SetMask(TFileListBox *list, std::string maskText) {
    // Used from the next NativeFill on; the rows shown now stay as they are.
    list->mask_ = std::move(maskText);
}

void SetMultiSelect(TFileListBox *list, bool multiSelect) {
    if (list->multiSelect_ == multiSelect)
        return;
    list->multiSelect_ = multiSelect;
    // A list box takes its kind of selection when it is made: it is made again, in place.
    RECT place;
    GetWindowRect(Hwnd(list), &place);
    // Screen coordinates become those of the parent, as the new window is created inside it.
    MapWindowPoints(nullptr, Hwnd(list->parent_), reinterpret_cast<POINT *>(&place), 2);
    const HWND old = Hwnd(list);
    // The old window is cut off before the new one exists, so that its last messages don't reach a
    // list that already has another window.
    SetControlOf(old, nullptr);
    RowTipsDestroy(list);
    MakeFileListWindow(list,
                       {place.left, place.top, place.right - place.left, place.bottom - place.top},
                       multiSelect);
    // The new window goes directly behind the old one while that still exists, and so takes its
    // place in the windows' order, which the system's dialog navigation follows.
    SetWindowPos(Hwnd(list), old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(old);
}

void SetFocusControl(TLabel *label, TEdit *edit) {
    label->focusControl_ = edit;
    // The link back lets a message about the box's text name it by the label's caption.
    edit->label_ = label;
    // The caption ends before the box it names, a gap short of it.
    RECT labelPlace, editPlace;
    GetWindowRect(Hwnd(label), &labelPlace);
    GetWindowRect(Hwnd(edit), &editPlace);
    // Only a box that is level with the label and starts right of it limits the caption; a label
    // above its box keeps its full width. Both places are in screen coordinates, so just their
    // differences count: starts at 10 and 60 leave 50 - 2 = 48 at 96 dpi.
    if (labelPlace.top < editPlace.bottom && editPlace.top < labelPlace.bottom &&
        editPlace.left > labelPlace.left)
        FitCaption(label, editPlace.left - labelPlace.left - Scaled(label, kLabelGap));
}

void SetAccessibleName(TControl *control, const char *name) {
    control->accessibleName_ = name;
}

void SetFocusOrder(std::initializer_list<TControl *> order) {
    if (order.size() == 0)
        return;
    // The first control decides which form takes the order, so all of them must lie in one form.
    TForm *form = FormOf(*order.begin());
    form->focusOrder_.assign(order.begin(), order.end());
    // The windows' own order follows, so that the system's dialog navigation agrees.
    HWND previous = nullptr;
    for (TControl *control : order) {
        // The system orders windows only among those of one parent. With A and B in one panel and
        // C in another, B is put behind A and C stays where it is, since B is no sibling of it.
        if (previous && GetParent(previous) == GetParent(Hwnd(control)))
            SetWindowPos(Hwnd(control), previous, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = Hwnd(control);
    }
}

void SetFocus(TControl *control) {
    TForm *form = FormOf(control);
    form->initialFocus_ = control;
    // The focus shows from the start: the keys move it along the form's own order, not by
    // the system's dialog navigation, which would otherwise show it only after a Tab.
    SendMessageW(Hwnd(form), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    ::SetFocus(Hwnd(control));
}

void LinkFileList(TDirectoryListBox *tree, TFileListBox *list) {
    // Only the link is made; the list is filled when the tree next opens a directory.
    tree->fileList_ = list;
}

void LinkDirectoryList(TDriveComboBox *drives, TDirectoryListBox *tree) {
    // Each needs the other: the box opens the chosen drive in the tree, and the tree shows its
    // directory's drive in the box. A tree that has opened nothing yet leaves the box without a
    // selection.
    drives->tree_ = tree;
    tree->drives_ = drives;
    drives->NativeShowDriveOf(tree->directory_);
}

void OpenAt(TDirectoryListBox *tree, std::string directory) {
    try {
        // Opened quietly, so neither the busy sign nor the tree's onChange_ handler comes into
        // play.
        tree->NativeOpen(directory, true);
    } catch (...) {
        // Opens empty: the path alone, no files; the failure is shown once the loop runs.
        tree->directory_ = directory;
        tree->lines_.clear();
        auto [root, names] = SplitDirectory(directory);
        tree->lines_.push_back(root);
        for (std::string &name : names)
            tree->lines_.push_back(std::move(name));
        // No subdirectories are known here, so all the lines belong to the path and are drawn as
        // open folders.
        tree->pathLines_ = tree->lines_.size();
        tree->NativeShow();
        if (tree->fileList_)
            tree->fileList_->items_.Assign(directory, {});
        if (tree->drives_)
            tree->drives_->NativeShowDriveOf(directory);
        // The exception can be taken only inside the handler that caught it, which is why it is
        // handed over here to be shown later.
        PostFailure(std::current_exception());
    }
}

void SetOnChange(TDirectoryListBox *tree, std::function<void()> handler) {
    // Runs after the user opens a directory or chooses a drive, and not for OpenAt.
    tree->onChange_ = std::move(handler);
}

void SetOnChange(TEdit *edit, std::function<void()> handler) {
    edit->onChange_ = std::move(handler);
}

void SetOnClick(TButton *button, std::function<void()> handler) {
    button->onClick_ = std::move(handler);
}

void SetOnUndoKeys(TForm *form, std::function<void()> undo, std::function<void()> redo) {
    form->onUndo_ = std::move(undo);
    form->onRedo_ = std::move(redo);
    // The modifiers have to match exactly, so Ctrl+Shift+Z does redo and not undo. Virtual keys
    // make the match independent of Caps Lock.
    ACCEL keys[] = {
        {FVIRTKEY | FCONTROL, 'Z', static_cast<WORD>(kUndoCommand)},
        {FVIRTKEY | FCONTROL, 'Y', static_cast<WORD>(kRedoCommand)},
        {FVIRTKEY | FCONTROL | FSHIFT, 'Z', static_cast<WORD>(kRedoCommand)},
    };
    // A second call replaces the handlers and makes the table anew, so the former table is freed
    // first.
    if (form->accelerators_)
        DestroyAcceleratorTable(static_cast<HACCEL>(form->accelerators_));
    form->accelerators_ = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

void TForm::NativeAccelerator(unsigned command) {
    // Run from the loop, as every handler is.
    if (command == kUndoCommand && onUndo_)
        PostToLoop(onUndo_);
    else if (command == kRedoCommand && onRedo_)
        PostToLoop(onRedo_);
}

void SetOnItemsChange(TFileListBox *list,
                      std::function<void(std::size_t first, std::size_t end)> handler) {
    // The handler gets a range whose end is one past the last row. After a reset that is 0 and the
    // number of entries, so an emptied list gives 0 and 0.
    list->onItemsChange_ = std::move(handler);
}

std::string Text(const TEdit *edit) {
    const std::wstring text = WindowText(Hwnd(edit));
    // Throws where EncodableText returns nothing: this one is for a caller that can't go on
    // without the text, and its message names the box and the character.
    std::optional<std::string> bytes = AnsiFromWide(text);
    if (!bytes)
        throw std::runtime_error(UnencodableMessage(edit, text));
    return std::move(*bytes);
}

std::optional<std::string> EncodableText(const TEdit *edit) {
    // Text that the code page can't hold gives no value, while an empty box gives an empty string:
    // the two must not be confused.
    return AnsiFromWide(WindowText(Hwnd(edit)));
}

TFileItems &Items(TFileListBox *list) {
    // The entries themselves and not a copy: what changes in them comes back to the list as its
    // listener, which then repaints.
    return list->items_;
}

void SetEmphasis(TFileListBox *list, std::function<bool(std::size_t index)> emphasised) {
    // The function is asked each time a row is drawn or its tip is measured, not once for all, so
    // it should answer quickly. Setting it repaints the list.
    list->emphasised_ = std::move(emphasised);
    InvalidateRect(Hwnd(list), nullptr, FALSE);
}

// --- what the message loop asks of the controls ------------------------------------------------

bool HandleAcceleratorKey(MSG &message) {
    if ((message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) || !MainWindow())
        return false;
    // The key table belongs to the form, so without a main window, its form or a table the key
    // goes on its usual way.
    auto *form = static_cast<TForm *>(ControlOf(static_cast<HWND>(MainWindow())));
    if (!form || !form->accelerators_)
        return false;
    const HWND focused = GetFocus();
    // The high bit says that the key is down; the other bits don't matter here.
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    // The edit box's own undo wins while it has typing to undo.
    if (message.wParam == 'Z' && control && !shift && focused &&
        dynamic_cast<TEdit *>(ControlOf(focused)) && SendMessageW(focused, EM_CANUNDO, 0, 0))
        return false;
    // A match sends the command to the main window, whichever control has the focus. True means
    // that the key is used up.
    return TranslateAcceleratorW(static_cast<HWND>(MainWindow()),
                                 static_cast<HACCEL>(form->accelerators_), &message) != 0;
}

bool HandleFocusKey(const MSG &message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB || !MainWindow())
        return false;
    TControl *formControl = ControlOf(static_cast<HWND>(MainWindow()));
    if (!formControl)
        return false;
    auto *form = static_cast<TForm *>(formControl);
    const std::vector<TControl *> &order = form->focusOrder_;
    if (order.empty())
        return false;
    const HWND focused = GetFocus();
    // The size of order stands for not found, as it is no valid index.
    std::size_t at = order.size();
    // Climbs from the focused window to its parents, so that a focus inside a control's inner
    // window still counts as that control's.
    for (HWND window = focused; window && at == order.size(); window = GetParent(window))
        for (std::size_t i = 0; i < order.size(); ++i)
            if (Hwnd(order[i]) == window)
                at = i;
    const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    std::size_t next = 0;
    // From a focus outside the order, Tab goes to the first control and Shift+Tab to the last.
    // Inside it the ends join: of 4 controls, Tab from 3 gives 4 % 4 = 0, and Shift+Tab from 0
    // gives (0 + 4 - 1) % 4 = 3. The size is added first because the index is unsigned and must
    // not go below 0.
    if (at == order.size())
        next = back ? order.size() - 1 : 0;
    else
        next = back ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
    ::SetFocus(Hwnd(order[next]));
    return true;
}
