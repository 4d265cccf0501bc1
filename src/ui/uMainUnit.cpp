#include "uMainUnit.h"

#include "maplist/PassMonitor.h"
#include "maplist/Passes.h"
#include "platform/Search.h"

#include <memory>
#include <optional>
#include <string>

namespace {

std::string RenameMatchesText(const TMatchCount &count, std::size_t entries) {
    if (entries == 0)
        return "No map files in this directory";
    if (count.decorated == 0)
        return "Open a directory to read the Rsc names";
    return GroupedCount(count.matching) + " of " + GroupedCount(entries) +
           (entries == 1 ? " file matches" : " files match");
}

} // namespace

TForm1::TForm1() {
    // Designed at 96 pixels per inch in this font.
    SetUpForm(this, {.name = "Form1",
                     .caption = "Form1",
                     .bounds = {203, 110, 406, 444},
                     .fontName = "MS Sans Serif",
                     .fontPixelHeight = 11});

    // Aligned controls are placed bottom first, then left, then the rest; sizes here are the
    // designed ones, which alignment stretches.
    _MapList = NewFileListBox(this, "_MapList", {159, 0, 247, 351});
    SetMask(_MapList, "*.map;*.sit");
    SetMultiSelect(_MapList, true);
    SetItemHeight(_MapList, 13);
    SetAlign(_MapList, TAlign::Client);

    Panel1 = NewPanel(this, "Panel1", {0, 0, 159, 351});
    SetAlign(Panel1, TAlign::Left);

    _Drive = NewDriveComboBox(Panel1, "_Drive", {2, 3, 151, 19});

    _DirList = NewDirectoryListBox(Panel1, "_DirList", {0, 24, 153, 321});
    SetItemHeight(_DirList, 16);

    Panel2 = NewPanel(this, "Panel2", {0, 351, 406, 93});
    SetAlign(Panel2, TAlign::Bottom);

    Label1 = NewLabel(Panel2, "Label1", {8, 7, 94, 21}, "Old Rsc Name");
    Label2 = NewLabel(Panel2, "Label2", {8, 31, 94, 21}, "New Rsc Name");
    SetBoldFont(Label2);

    _rsc = NewEdit(Panel2, "_rsc", {100, 7, 214, 21});
    _newRsc = NewEdit(Panel2, "_newRsc", {100, 31, 214, 21});

    SetFocusControl(Label1, _rsc);
    SetFocusControl(Label2, _newRsc);

    Replace = NewButton(Panel2, "Replace", {8, 59, 97, 25}, "Переименовать");

    // Right of the button, to 8 pixels short of the panel's right edge; it takes no focus.
    _Status = NewStatusLine(Panel2, "_Status", {113, 59, 406 - 8 - 113, 25});
    FollowParentWidth(_Status, 8);

    SetFocusOrder({_MapList, _Drive, _DirList, _newRsc, _rsc, Replace});

    // What assistive technology calls the controls that no caption names; the edit boxes
    // take their labels' captions.
    SetAccessibleName(_MapList, "Map files");
    SetAccessibleName(_Drive, "Drive");
    SetAccessibleName(_DirList, "Directories");

    // Opening at the working directory raises no change event. One that can't be listed
    // opens empty, and its failure comes to the error box once the window runs.
    LinkFileList(_DirList, _MapList);
    OpenAt(_DirList, WorkingDirectory());
    LinkDirectoryList(_Drive, _DirList);
    SetOnChange(_DirList, [this] { _DirListChange(); });
    SetOnClick(Replace, [this] { ReplaceClick(); });
    SetOnUndoKeys(this, [this] { UndoRename(); }, [this] { RedoRename(); });

    // The entries that the button would write are shown as the old name is typed, and again
    // whenever the entries change.
    SetOnChange(_rsc, [this] { _rscChange(); });
    SetOnItemsChange(_MapList, [this](std::size_t first, std::size_t end) {
        renameMatches_.Update(Items(_MapList), renameMatch_, first, end);
        ShowRenameMatches();
    });
    _rscChange();

    AlignControls(this);
    SetFocus(_MapList);
}

void TForm1::_DirListChange() {
    const std::unique_ptr<TPassMonitor> progress =
        NewPassProgress(TPassKind::Reading, _MapList, _Status);
    RunDecorationPass(Items(_MapList), progress.get());
}

void TForm1::ReplaceClick() {
    // Both names are taken before any file is touched, so a name that can't be encoded
    // writes nothing.
    const std::string oldName = Text(_rsc);
    const std::string newName = Text(_newRsc);
    const std::unique_ptr<TPassMonitor> progress =
        NewPassProgress(TPassKind::Renaming, _MapList, _Status);
    RunRenamePass(Items(_MapList), oldName, newName, progress.get(), &renames_);
}

void TForm1::UndoRename() {
    if (!renames_.ToTakeBack(Items(_MapList).Directory())) {
        ShowMessage(_Status, "Nothing to take back here");
        return;
    }
    const std::unique_ptr<TPassMonitor> progress =
        NewPassProgress(TPassKind::Restoring, _MapList, _Status);
    RunUndoPass(Items(_MapList), renames_, progress.get());
}

void TForm1::RedoRename() {
    if (!renames_.ToDoAgain(Items(_MapList).Directory())) {
        ShowMessage(_Status, "Nothing to do again here");
        return;
    }
    const std::unique_ptr<TPassMonitor> progress =
        NewPassProgress(TPassKind::Renaming, _MapList, _Status);
    RunRedoPass(Items(_MapList), renames_, progress.get());
}

void TForm1::_rscChange() {
    // A character that can't be stored matches nothing; the button says why when pressed.
    const std::optional<std::string> oldName = EncodableText(_rsc);
    renameMatch_ = oldName ? TRenameMatch(*oldName) : TRenameMatch();
    renameMatches_.Recount(Items(_MapList), renameMatch_);
    SetEmphasis(_MapList,
                [this](std::size_t index) { return renameMatch_.Matches(Items(_MapList), index); });
    ShowRenameMatches();
}

void TForm1::ShowRenameMatches() {
    const std::size_t entries = Items(_MapList).Count();
    ShowMessage(_Status, RenameMatchesText(renameMatches_.Count(), entries));
}
