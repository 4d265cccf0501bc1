#pragma once

// The controls that the form's design names, on Win32: each is a real window of a standard
// class (or of one of our own, for the form and the panels) registered under the control's
// class name. The window handles are held opaquely, so that nothing outside win32/ sees
// <windows.h>. Member names end in "_" or begin with "Native", so that none hides one of the
// free operations of platform/Controls.h inside the form's own methods.

#include "platform/FileItems.h"
#include "platform/Layout.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TEdit;

// Any control: one window, its designed place and how it follows its parent.
class TControl {
public:
    TControl() = default;
    virtual ~TControl();
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;

    void *hwnd_ = nullptr; // HWND
    TControl *parent_ = nullptr;
    std::vector<std::unique_ptr<TControl>> children_;
    TAlign align_ = TAlign::None;
    int rightMargin_ = -1; // >= 0: the right edge follows the parent's
    const char *name_ = "";
    void *font_ = nullptr; // HFONT of its own (bold), or null for the form's
    std::string accessibleName_;

    // What the control does with a notification that it sent its parent (WM_COMMAND's code).
    virtual void NativeCommand(unsigned code);
    // An owner-drawn row (DRAWITEMSTRUCT *).
    virtual void NativeDrawItem(const void *drawItem);

    // For a list whose rows it draws: the whole text of row when the row draws it cut short,
    // else nothing. The tooltip of the row under the mouse shows it.
    virtual std::optional<std::wstring> NativeRowTip(std::size_t row) const;
    void *rowTip_ = nullptr; // HWND of the rows' tooltip, made when the mouse first comes
    long tipRow_ = -1;       // the row that the tooltip was last decided for
};

class TForm : public TControl {
public:
    TForm() = default;
    ~TForm() override;
    int dpi_ = 96;
    void *formFont_ = nullptr; // HFONT
    void *boldFont_ = nullptr; // HFONT: the form's font in bold
    TControl *initialFocus_ = nullptr;
    void *lastFocus_ = nullptr; // HWND that had the focus when the window was last left
    std::vector<TControl *> focusOrder_;
    // The undo keys: their accelerator table (HACCEL) and handlers.
    void *accelerators_ = nullptr;
    std::function<void()> onUndo_;
    std::function<void()> onRedo_;
    // An accelerator's command (WM_COMMAND from the message loop's TranslateAccelerator).
    void NativeAccelerator(unsigned command);
};

class TPanel : public TControl {};

class TLabel : public TControl {
public:
    TEdit *focusControl_ = nullptr;
    std::string caption_;
};

class TEdit : public TControl {
public:
    TLabel *label_ = nullptr;
    std::function<void()> onChange_;
    bool changePending_ = false;
    void NativeCommand(unsigned code) override;
};

class TButton : public TControl {
public:
    std::function<void()> onClick_;
    void NativeCommand(unsigned code) override;
};

// An owner-drawn line of text, and at its right end a progress bar while a pass reports.
class TStatusLine : public TControl {
public:
    void *bar_ = nullptr; // HWND of the progress bar, a child of the line
    // While a pass reports on the line, or the window says that it is busy (BusyShown.h),
    // only they write it: a message shown meanwhile (the list's matches, as entries change)
    // would hide the bar or what is being done until the next report.
    bool held_ = false;
    // Shows text with the bar at done of total.
    void NativeShowProgress(std::string_view text, std::size_t done, std::size_t total);
    // Shows text alone, the bar hidden.
    void NativeShowMessage(std::string_view text);
    // Puts the bar at the line's right end, as high as the line allows.
    void NativePlaceBar();
    void NativeDrawItem(const void *drawItem) override;
};

class TDirectoryListBox;

// The map list: a no-data, owner-drawn list box that draws its rows from the entries.
class TFileListBox : public TControl, private TFileItems::Listener {
public:
    TFileListBox();
    ~TFileListBox() override;

    TFileItems items_;
    std::string mask_;
    bool multiSelect_ = false;
    int itemHeight_ = 13;
    std::function<bool(std::size_t)> emphasised_;
    std::function<void(std::size_t, std::size_t)> onItemsChange_;

    // The entry's text as the window shows it.
    std::wstring NativeRowText(std::size_t index) const;
    // Lists directory's files (raises what the search raises, changing nothing then).
    void NativeFill(const std::string &directory);
    void NativeDrawItem(const void *drawItem) override;
    std::optional<std::wstring> NativeRowTip(std::size_t row) const override;

private:
    void ItemsReset() override;
    void ItemsChanged(std::size_t first, std::size_t last) override;
};

// The directory tree: the path down to the directory, then its subdirectories.
class TDirectoryListBox : public TControl {
public:
    std::string directory_;
    std::vector<std::string> lines_; // the shown name of each line
    std::size_t pathLines_ = 0;      // lines 0 .. pathLines_-1 are the path, the rest below
    int itemHeight_ = 16;
    TFileListBox *fileList_ = nullptr;
    class TDriveComboBox *drives_ = nullptr;
    std::function<void()> onChange_;

    // The directory of line index.
    std::string NativeLineDirectory(std::size_t index) const;
    // How deep line index sits: the root 0, each directory below one more.
    std::size_t NativeLineDepth(std::size_t index) const;
    // Enters directory: the file list refilled, then the change event, unless quiet.
    void NativeOpen(const std::string &directory, bool quiet);
    void NativeShow();
    void NativeCommand(unsigned code) override;
    void NativeDrawItem(const void *drawItem) override;
    std::optional<std::wstring> NativeRowTip(std::size_t row) const override;
};

// The drive selector: the drives that the system reports, by letter, each drawn with the
// system's icon for it.
class TDriveComboBox : public TControl {
public:
    TDirectoryListBox *tree_ = nullptr;
    std::vector<char> letters_;
    std::vector<int> icons_; // each drive's icon in the system's image list, or -1
    void *images_ = nullptr; // HIMAGELIST: the system's small icons, or null
    void NativeFill();
    // Makes the box as high as its design, its rows as high as an icon needs.
    void NativeSetHeight(int height);
    void NativeDrawItem(const void *drawItem) override;
    // Shows the drive of directory.
    void NativeShowDriveOf(const std::string &directory);
    void NativeCommand(unsigned code) override;
};
