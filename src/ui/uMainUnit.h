#pragma once

// The main window: the drive selector and directory tree on the left choose the directory,
// the map list on the right shows its map files with their Rsc names, and the two name boxes
// with the button at the bottom run the rename.

#include "maplist/RenameHistory.h"
#include "maplist/RenameMatch.h"
#include "platform/Controls.h"

class TForm1 : public TForm {
public:
    // Opens at the process's working directory with plain entries; no change event.
    TForm1();

    TFileListBox *_MapList;
    TPanel *Panel1;
    TDriveComboBox *_Drive;
    TDirectoryListBox *_DirList;
    TPanel *Panel2;
    TLabel *Label1;
    TLabel *Label2;
    TEdit *_rsc;
    TEdit *_newRsc;
    TButton *Replace;
    // What the window reports: a pass's progress and outcome, in the free part of Panel2.
    TStatusLine *_Status;

    // The tree's change event: shows every listed file's Rsc name.
    void _DirListChange();
    // The button's click: stores the new name into the files whose entries show the old one.
    void ReplaceClick();
    // The old name's change event: draws in bold the entries whose files the button would
    // write, and counts them.
    void _rscChange();
    // Ctrl+Z: takes back the newest rename in the directory shown. Ctrl+Y (or Ctrl+Shift+Z):
    // does the rename taken back last there again.
    void UndoRename();
    void RedoRename();

private:
    // Says on the status line how many entries the old name matches.
    void ShowRenameMatches();

    TRenameMatch renameMatch_; // what the old name as typed matches
    TMatchTally renameMatches_; // how many entries it matches
    TRenameHistory renames_;    // what the renames of this run replaced, to take them back
};
