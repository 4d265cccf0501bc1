#pragma once

// What assistive technology is told about our controls: a form is a frame, a panel a pane,
// the drive box keeps its name with the drive as its value, the file list is a list of its
// entries that says whether several can be selected and which are, and the directory tree is
// a tree whose lines nest by their depth, though the control draws them as one flat list. An item is made only for a row that is asked about, so a list
// of 100,000 entries costs nothing until a screen reader looks at it, and then only for the
// rows it reads.

class QAbstractItemView;
class QAccessibleInterface;

// Makes Qt's accessibility answer for our controls. Call once the application object exists.
void InstallControlAccessibility();

// The accessible item of row in view (a TFileListBox or a TDirectoryListBox), for events
// about it; nullptr for a view of another kind or a row it does not have.
QAccessibleInterface *AccessibleRow(QAbstractItemView *view, int row);
