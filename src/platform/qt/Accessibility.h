#pragma once

// What assistive technology is told about our controls: a form is a frame, a panel a pane,
// the drive box keeps its name with the drive shown as its value and text, the file list is a
// list of its entries that says whether several can be selected and which are, and which the
// button would write; the directory tree is a tree of its lines, each with its level, drawn
// open or closed, and opened by its action; the status line is a status bar whose messages
// are announced as notifications. An item is made only for a row that is asked about, so a
// list of 100,000 entries costs nothing until a screen reader looks at it, and then only for
// the rows it reads.

class QAbstractItemView;
class QAccessibleInterface;
class QString;
class TStatusLine;

// Makes Qt's accessibility answer for our controls. Call once the application object exists.
void InstallControlAccessibility();

// The accessible item of row in view (a TFileListBox or a TDirectoryListBox), for events
// about it; nullptr for a view of another kind or a row it does not have.
QAccessibleInterface *AccessibleRow(QAbstractItemView *view, int row);

// Tells assistive technology that the focus is on view's current row, once the view's own
// focus has been told: for a view that has just taken the focus.
void AnnounceCurrentRow(QAbstractItemView *view);

// The status line's text has changed (its name as a status bar), or is to be spoken.
void StatusTextChanged(TStatusLine *line);
void AnnounceStatus(TStatusLine *line, const QString &text);
