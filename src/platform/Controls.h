#pragma once

// The form and its controls as a window's design sees them: the classes by name, and what a
// form does with them (places them under their parents, sets them up, wires their events,
// reads what the user typed and shows what a pass did). Every system has its own controls;
// this is all that the design may ask of them, so it is written once for all.
//
// Places are in pixels at 96 pixels per inch. Captions, names and messages are the
// program's own text, in UTF-8; Rsc names typed into edit boxes come out as bytes.

// The classes themselves, as the system's back end makes them: this header lives in the back
// end's folder (qt/ or win32/), which the build puts on the include path. It defines
// TControl, which every control below derives from.
#include "NativeControls.h"

#include "platform/FileItems.h"
#include "platform/Layout.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TForm;             // a top-level window; its aligned children follow its size
class TPanel;            // a panel with a lowered inner bevel and no caption
class TLabel;            // a fixed-size caption, its text centred vertically
class TEdit;             // a one-line edit box holding a Rsc name
class TButton;           // a push button
class TFileListBox;      // the map list: one directory's files, by masks
class TDirectoryListBox; // the directory tree, linked to a file list
class TDriveComboBox;    // the drive selector, linked to a directory tree
class TStatusLine;       // one quiet line of text with a progress bar

// The pass that a pass monitor watches over, as the map list's passes declare it.
class TPassMonitor;
enum class TPassKind;

// How a form looks before any of its controls is made.
struct TFormDesign {
    const char *name;
    const char *caption;
    // left and top: where the window's frame goes; width and height: its client area.
    TBounds bounds;
    const char *fontName;
    int fontPixelHeight;
};

// Sets the form up as designed: its name, caption, place, font and the system's button face
// as its colour. Controls made afterwards take the form's font.
void SetUpForm(TForm *form, const TFormDesign &design);

// Each control is made under its parent, with its name and its designed place. The parent
// owns it: it lives as long as the parent does.
TPanel *NewPanel(TForm *parent, const char *name, TBounds bounds);
TLabel *NewLabel(TPanel *parent, const char *name, TBounds bounds, const char *caption);
TEdit *NewEdit(TPanel *parent, const char *name, TBounds bounds);
TButton *NewButton(TPanel *parent, const char *name, TBounds bounds, const char *caption);
TFileListBox *NewFileListBox(TForm *parent, const char *name, TBounds bounds);
TDirectoryListBox *NewDirectoryListBox(TPanel *parent, const char *name, TBounds bounds);
TDriveComboBox *NewDriveComboBox(TPanel *parent, const char *name, TBounds bounds);
// It takes no keyboard focus.
TStatusLine *NewStatusLine(TPanel *parent, const char *name, TBounds bounds);

// Aligns control to its parent's edges (see TAlign); the parent places it at once.
void SetAlign(TControl *control, TAlign align);
// Places the aligned children of parent inside it, in creation order within each kind of
// alignment. Children without alignment keep their places.
void AlignControls(TControl *parent);
// Keeps the right edge of line rightMargin pixels short of its parent's right edge as the
// parent is resized; its left edge stays where it was placed.
void FollowParentWidth(TStatusLine *line, int rightMargin);

// The control's text in bold.
void SetBoldFont(TControl *control);
// The height of every row of a list.
void SetItemHeight(TFileListBox *list, int height);
void SetItemHeight(TDirectoryListBox *tree, int height);
// The masks, split at ";", that select the files a list shows.
void SetMask(TFileListBox *list, std::string maskText);
// On: several entries of the list can be selected; off: one.
void SetMultiSelect(TFileListBox *list, bool multiSelect);

// The label names edit: in messages about edit's text and for assistive technology.
void SetFocusControl(TLabel *label, TEdit *edit);
// What assistive technology calls a control that no caption names.
void SetAccessibleName(TControl *control, const char *name);
// Tab goes from each control to the next in order.
void SetFocusOrder(std::initializer_list<TControl *> order);
void SetFocus(TControl *control);

// The file list follows the tree, and the tree follows the drive box.
void LinkFileList(TDirectoryListBox *tree, TFileListBox *list);
void LinkDirectoryList(TDriveComboBox *drives, TDirectoryListBox *tree);
// Opens the tree, and its file list, at directory without raising its change event. A
// directory that can't be listed opens all the same, empty, and the failure comes to the
// error box once the message loop runs.
void OpenAt(TDirectoryListBox *tree, std::string directory);

// The events. Each handler runs from the message loop, after the event, never inside the
// control's own code, so whatever it raises goes to the application's error box.
// The tree has entered another directory, its file list refilled.
void SetOnChange(TDirectoryListBox *tree, std::function<void()> handler);
// The edit box's text has changed; changes made before the handler runs are taken together.
void SetOnChange(TEdit *edit, std::function<void()> handler);
void SetOnClick(TButton *button, std::function<void()> handler);
// Ctrl+Z, and Ctrl+Y or Ctrl+Shift+Z, anywhere in the form: undo and redo. In an edit box
// that has typing of its own to undo, Ctrl+Z undoes that instead (and on systems whose edit
// boxes redo, Ctrl+Y redoes it).
void SetOnUndoKeys(TForm *form, std::function<void()> undo, std::function<void()> redo);
// Called, as it happens, after the list's entries first to end (exclusive) have changed.
void SetOnItemsChange(TFileListBox *list,
                      std::function<void(std::size_t first, std::size_t end)> handler);

// The edit box's text as a Rsc name's bytes. Raises an exception naming the box by its label
// when a character can't be stored in a Rsc name.
std::string Text(const TEdit *edit);
// As Text, but nothing when a character can't be stored: for text still being typed.
std::optional<std::string> EncodableText(const TEdit *edit);

// The list's entries, which the passes read and change in place.
TFileItems &Items(TFileListBox *list);
// Entries for which emphasised(index) holds are drawn in bold. It is asked only for the rows
// being drawn, with the entries as they are then; empty: none.
void SetEmphasis(TFileListBox *list, std::function<bool(std::size_t index)> emphasised);

// Shows text alone on the status line.
void ShowMessage(TStatusLine *line, std::string_view text);

// The monitor of one pass over list's entries, reported on line, as the window runs a pass:
// it shows its progress, keeps input away and lets Escape stop it. It says on line how the
// pass ended when it is destroyed, also when the pass ends in an exception.
std::unique_ptr<TPassMonitor> NewPassProgress(TPassKind kind, TFileListBox *list,
                                              TStatusLine *line);
